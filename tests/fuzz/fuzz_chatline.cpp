// Arbitrary bytes through the line parser, the user-list and body readers, the
// code-page conversion and the interpreter. Crashes, leaks and broken invariants are findings.
#include "Cp1252.h"
#include "uChatCommon.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

// A transcript that keeps what it is given, as the widget would.
class MemoryTranscript : public TTranscript
{
public:
    void SetAttributes(TextColor color, FontStyles styles) override
    {
        current = color;
        currentStyles = styles;
    }
    void AppendLine(const QString &line) override
    {
        lines.append(line);
        if (current != TextColor::clBlack)
            ++styledLines;
    }
    void ScrollToEnd() override { ++scrolls; }
    void Clear() override { lines.clear(); }

    QStringList lines;
    TextColor current = TextColor::clBlack;
    FontStyles currentStyles;
    int styledLines = 0;
    int scrolls = 0;
};

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool isBlank(char c, const QByteArray &blankString)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x01 && u <= 0x1F)
        return true;
    return blankString.isEmpty() ? u == 0x20 : blankString.contains(c);
}

void fuzzParser(const QByteArray &blanks, const QByteArray &line)
{
    TVekLineParser parser;
    parser.BlankString = blanks;
    parser.SetLine(line);
    const bool any = parser.GetTokens();
    check(any == !parser.Tokens().isEmpty());
    check(any == !line.isEmpty());
    check(parser.TokenNumber() == -1);
    for (const QByteArray &token : parser.Tokens()) {
        check(!token.isEmpty());
        // Only a line of blanks alone yields a token holding a blank.
        if (token.size() > 1 || !isBlank(token.at(0), blanks)) {
            for (const char c : token)
                check(!isBlank(c, blanks));
        }
    }
    const QByteArrayList before = parser.Tokens();
    parser.SetLine(parser.Line());
    check(parser.Tokens() == before);
    parser.SetTokenNumber(int(before.size()));
    check(parser.TokenNumber() == -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.isEmpty())
        return 0;

    // First byte: the options of this run; the rest is the input.
    const auto options = static_cast<unsigned char>(bytes.at(0));
    const QByteArray input = bytes.mid(1);

    const qsizetype blankCount = options & 0x3;
    fuzzParser(input.left(blankCount), input.mid(blankCount));
    fuzzParser(QByteArray(1, Chat::FieldSeparator), input);

    const QByteArrayList users = SplitUserList(input);
    check(users.size() <= input.size() + 1);
    const QByteArrayList bodyLines = SplitBodyLines(input);
    check(bodyLines.size() <= input.size());
    check(Cp1252::fromUnicode(Cp1252::toUnicode(input)) == input);

    // The input as received lines, each through the interpreter.
    MemoryTranscript transcript;
    const bool serverSide = options & 0x4;
    const bool throwing = options & 0x8;
    const bool withHandler = options & 0x10;
    int calls = 0;
    TChatLineEvent handler;
    if (withHandler) {
        handler = [&](int type, const QByteArray &name, const QByteArray &, const QByteArray &,
                      quint32 socket) {
            ++calls;
            check(type >= 1 && type <= 6 && socket == 7);
            check(!name.isEmpty());
            // A handler may use the shared parser itself.
            LineParser().SetLine(name);
            LineParser().GetTokens();
            if (throwing && (calls & 1))
                throw std::runtime_error("handler failed");
            if (throwing)
                throw calls;
        };
    }
    for (const QByteArray &line : input.split('\n'))
        WorkMessage(line.endsWith('\r') ? line.chopped(1) : line, 7, transcript, handler,
                    serverSide);
    check(transcript.current == TextColor::clBlack && !transcript.currentStyles);
    check(transcript.lines.size() <= 2 * input.size() + 1);
    return 0;
}
