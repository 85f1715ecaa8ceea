// Transcript growth: time per appended line and heap per line at 10k, 100k and 1M lines,
// appended as the server does (header and body line per message, scroll to the end),
// in bursts and one message per pass of the event loop.
#include "TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_TranscriptAppend(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const int linesPerPass = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t heapBefore = heapInUse();
        auto *view = new TTranscriptView;
        view->resize(640, 400);
        view->show();
        QCoreApplication::processEvents();
        const QString header = QStringLiteral("Benutzer%1:");
        const QString body =
            QStringLiteral("Hallo Welt, das ist Nachricht Nummer %1 mit etwas Text");
        QElapsedTimer tail;
        qint64 tailNs = 0;
        const int tailFrom = lines - lines / 10;
        state.ResumeTiming();

        for (int i = 0; i < lines; i += 2) {
            if (i == tailFrom || (i + 1 == tailFrom))
                tail.start();
            view->SetAttributes(TextColor::clBlue, FontStyle::fsUnderline);
            view->AppendLine(header.arg(i % 15));
            view->SetAttributes(TextColor::clBlack, {});
            view->AppendLine(body.arg(i));
            view->ScrollToEnd();
            // The event loop gets a pass now and then, as between socket reads.
            if ((i + 2) % linesPerPass == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        tailNs = tail.nsecsElapsed();

        state.PauseTiming();
        const std::size_t heapAfter = heapInUse();
        state.counters["lines"] = view->LineCount();
        state.counters["ns_per_line_last10pct"] = double(tailNs) / double(lines - tailFrom);
        state.counters["heap_bytes_per_line"] = double(heapAfter - heapBefore) / lines;
        delete view;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

// Arguments: lines in all, lines appended between two passes of the event loop.
BENCHMARK(BM_TranscriptAppend)
    ->ArgNames({"lines", "perPass"})
    ->Args({10000, 200})
    ->Args({100000, 200})
    ->Args({1000000, 200})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
