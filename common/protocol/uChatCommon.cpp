#include "uChatCommon.h"

#include "Cp1252.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Created when the program starts, freed when it ends.
const std::unique_ptr<TVekLineParser> gLineParser = [] {
    auto parser = std::make_unique<TVekLineParser>();
    parser->BlankString = QByteArray(1, Chat::FieldSeparator);
    return parser;
}();

// Wire bytes reach the transcript as they are; it turns them into text (Cp1252) when shown.
void appendWireLine(TTranscript &transcript, const QByteArray &bytes)
{
    transcript.AppendWireLine(bytes);
}

// Appends one line in the given attributes; black without style again afterwards,
// even when the append fails.
void appendStyledLine(TTranscript &transcript, TextColor color, FontStyles styles,
                      const QByteArray &bytes)
{
    struct Reset
    {
        TTranscript &t;
        ~Reset() { t.SetAttributes(TextColor::clBlack, {}); }
    };
    transcript.SetAttributes(color, styles);
    const Reset reset{transcript};
    appendWireLine(transcript, bytes);
}

QByteArray privateHeader(int msgType, const QByteArray &sender, const QByteArray &recipient,
                         bool ServerSide)
{
    if (msgType == 6)
        return "Private Nachricht an " + recipient + ':';
    if (ServerSide)
        return "Private Nachricht von " + sender + " an " + recipient + ':';
    return "Private Nachricht von " + sender + ':';
}

// Whether a CR LF pair occurs: every relayed body is asked, so a plain scan for the CR
// rather than a general substring search.
bool HasLineEnd(const QByteArray &text)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        const void *cr = std::memchr(p, '\r', std::size_t(end - p));
        if (!cr)
            return false;
        p = static_cast<const char *>(cr) + 1;
        if (p < end && *p == '\n')
            return true;
    }
    return false;
}

} // namespace

TVekLineParser &LineParser()
{
    return *gLineParser;
}

QByteArray EscapeBody(const QByteArray &body)
{
    if (!HasLineEnd(body))
        return body; // shared, not copied
    QByteArray escaped = body;
    return escaped.replace(Chat::LineEnd, QByteArray(1, Chat::LineBreakMarker));
}

QByteArray BuildHelloMessage(const QByteArray &name)
{
    const char sep = Chat::FieldSeparator;
    return '1' + (sep + name) + sep;
}

QByteArray BuildInfoMessage(const QByteArray &text)
{
    const char sep = Chat::FieldSeparator;
    return '2' + (sep + text) + sep;
}

QByteArray BuildUserListMessage(const QByteArrayList &names)
{
    QByteArray line;
    line.append('3').append(Chat::FieldSeparator);
    for (const QByteArray &name : names)
        line.append(name).append('#');
    line.append(Chat::FieldSeparator);
    return line;
}

QByteArray BuildTalkMessage(const QByteArray &sender, const QByteArray &body)
{
    // Built in one buffer: every relayed line passes here.
    const char sep = Chat::FieldSeparator;
    const QByteArray escaped = EscapeBody(body);
    QByteArray line;
    // Room for the line end too, which the relay appends in place.
    line.reserve(4 + sender.size() + escaped.size() + 2);
    line.append('4').append(sep).append(sender).append(sep).append(escaped).append(sep);
    return line;
}

QByteArray BuildPrivateMessage(bool echo, const QByteArray &sender, const QByteArray &recipient,
                               const QByteArray &body)
{
    const char sep = Chat::FieldSeparator;
    return QByteArray::number(echo ? 6 : 5) + sep + sender + sep + recipient + sep +
           EscapeBody(body) + sep;
}

QByteArrayList SplitUserList(const QByteArray &field)
{
    constexpr char delimiter = '#';
    constexpr char quote = '"';
    // The field is read as far as its first NUL byte, which ends it; a NUL never
    // holds the reader in place.
    const QByteArray text =
        field.left(field.indexOf('\0') < 0 ? field.size() : field.indexOf('\0'));
    const qsizetype n = text.size();
    auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(text.at(i)); };
    auto skipBlanks = [&](qsizetype &i) {
        while (i < n && byteAt(i) <= 0x20)
            ++i;
    };

    QByteArrayList entries;
    qsizetype p = 0;
    skipBlanks(p);
    while (p < n) {
        QByteArray entry;
        if (text.at(p) == quote) {
            ++p;
            bool closed = false;
            while (p < n) {
                if (text.at(p) == quote) {
                    if (p + 1 < n && text.at(p + 1) == quote) {
                        entry.append(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                entry.append(text.at(p++));
            }
            if (!closed)
                entry.chop(1);
        } else {
            const qsizetype start = p;
            while (p < n && byteAt(p) > 0x20 && text.at(p) != delimiter)
                ++p;
            entry = text.mid(start, p - start);
        }
        entries.append(entry);
        skipBlanks(p);
        if (p < n && text.at(p) == delimiter) {
            if (p == n - 1)
                entries.append(QByteArray());
            ++p;
            skipBlanks(p);
        }
    }
    return entries;
}

QByteArrayList SplitBodyLines(const QByteArray &text)
{
    QByteArrayList lines;
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n) {
        const qsizetype start = p;
        while (p < n && text.at(p) != '\r' && text.at(p) != '\n')
            ++p;
        lines.append(text.mid(start, p - start));
        if (p < n && text.at(p) == '\r')
            ++p;
        if (p < n && text.at(p) == '\n')
            ++p;
    }
    return lines;
}

void PrintInfoMsg(TTranscript &transcript, const QByteArray &text)
{
    appendStyledLine(transcript, TextColor::clOlive, FontStyle::fsBold | FontStyle::fsItalic, text);
    transcript.ScrollToEnd();
}

void ExtractMsg(TTranscript &transcript, const QByteArray &escapedBody)
{
    // Most bodies are a single line: written as they are, without splitting.
    const bool oneLine = std::none_of(escapedBody.cbegin(), escapedBody.cend(), [](char c) {
        return c == Chat::LineBreakMarker || c == '\r' || c == '\n';
    });
    if (oneLine) {
        if (!escapedBody.isEmpty())
            appendWireLine(transcript, escapedBody);
        transcript.ScrollToEnd();
        return;
    }
    QByteArray text = escapedBody;
    text.replace(Chat::LineBreakMarker, Chat::LineEnd);
    const QByteArrayList lines = SplitBodyLines(text);
    for (const QByteArray &line : lines)
        appendWireLine(transcript, line);
    transcript.ScrollToEnd();
}

void WorkMessage(const QByteArray &line, quint32 socket, TTranscript &transcript,
                 const TChatLineEvent &handler, bool ServerSide)
{
    if (line.isEmpty())
        return;
    // A malformed line, a failing write and a failing handler all end here silently.
    try {
        const char digit = line.at(0);
        if (digit < '0' || digit > '9')
            return;
        const int msgType = digit - '0';
        TVekLineParser &parser = LineParser();
        parser.SetLine(line.mid(2));
        parser.GetTokens();
        // Copies, taken before anything is written or called: the handler may reuse the parser.
        const QByteArrayList tokens = parser.Tokens();
        const auto has = [&](qsizetype count) { return tokens.size() >= count; };

        switch (msgType) {
        case 1:
        case 3:
            if (handler && has(1))
                handler(msgType, tokens.at(0), QByteArray(), tokens.at(0), socket);
            break;
        case 2:
            if (has(1))
                PrintInfoMsg(transcript, tokens.at(0));
            break;
        case 4: {
            if (!has(2))
                return;
            const QByteArray sender = tokens.at(0);
            const QByteArray body = tokens.at(1);
            // The server relays in the handler before the line is shown.
            if (handler)
                handler(4, sender, QByteArray(), body, socket);
            appendStyledLine(transcript, TextColor::clBlue, FontStyle::fsUnderline, sender + ':');
            ExtractMsg(transcript, body);
            break;
        }
        case 5:
        case 6: {
            if (!has(3))
                return;
            const QByteArray sender = tokens.at(0);
            const QByteArray recipient = tokens.at(1);
            const QByteArray body = tokens.at(2);
            if (msgType == 5 || !ServerSide)
                appendStyledLine(transcript, TextColor::clPurple, FontStyle::fsUnderline,
                                 privateHeader(msgType, sender, recipient, ServerSide));
            ExtractMsg(transcript, body);
            if (handler)
                handler(msgType, sender, recipient, body, socket);
            break;
        }
        default:
            break;
        }
    } catch (...) {
    }
}
