// Interpreter throughput: received chat lines per second through parser and WorkMessage
// into a transcript that only counts, and the parser and builders alone.
#include "uChatCommon.h"

#include <benchmark/benchmark.h>

namespace {

class CountingTranscript : public TTranscript
{
public:
    void SetAttributes(TextColor, FontStyles) override {}
    void AppendLine(const QString &line) override { chars += line.size(); }
    void ScrollToEnd() override {}
    void Clear() override {}
    qsizetype chars = 0;
};

QByteArrayList sampleLines()
{
    return {BuildTalkMessage("Bob", "Hallo Welt, wie geht es euch heute?"),
            BuildTalkMessage("Alice", "Zeile eins\r\nZeile zwei\r\nZeile drei"),
            BuildPrivateMessage(false, "Bob", "Alice", "Nur fuer dich"),
            BuildPrivateMessage(true, "Bob", "Alice", "Nur fuer dich"),
            QByteArray("2\x01"
                       "Carol hat den Chat betreten.\x01"),
            QByteArray("3\x01"
                       "Alice#Bob#Carol#\x01")};
}

void BM_WorkMessage(benchmark::State &state)
{
    const QByteArrayList lines = sampleLines();
    CountingTranscript transcript;
    qint64 calls = 0;
    const TChatLineEvent handler = [&](int, const QByteArray &, const QByteArray &,
                                       const QByteArray &, quint32) { ++calls; };
    qint64 n = 0;
    for (auto _ : state) {
        for (const QByteArray &line : lines)
            WorkMessage(line, 1, transcript, handler, state.range(0) != 0);
        n += lines.size();
    }
    benchmark::DoNotOptimize(transcript.chars);
    benchmark::DoNotOptimize(calls);
    state.SetItemsProcessed(n);
}

void BM_ParserOnly(benchmark::State &state)
{
    TVekLineParser parser;
    parser.BlankString = "\x01";
    const QByteArray a = BuildPrivateMessage(false, "Bob", "Alice", "Hallo Welt").mid(2);
    const QByteArray b = BuildTalkMessage("Alice", "Guten Morgen").mid(2);
    bool flip = false;
    for (auto _ : state) {
        parser.SetLine(flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(parser.GetTokens());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BuildTalkMessage(benchmark::State &state)
{
    const QByteArray body = "Zeile eins\r\nZeile zwei\r\nZeile drei";
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildTalkMessage("Bob", body));
    state.SetItemsProcessed(state.iterations());
}

void BM_SplitUserList(benchmark::State &state)
{
    QByteArray field;
    for (int i = 0; i < 15; ++i)
        field += "Benutzer" + QByteArray::number(i) + '#';
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitUserList(field));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_WorkMessage)->Arg(1)->ArgName("server")->Arg(0);
BENCHMARK(BM_ParserOnly);
BENCHMARK(BM_BuildTalkMessage);
BENCHMARK(BM_SplitUserList);

BENCHMARK_MAIN();
