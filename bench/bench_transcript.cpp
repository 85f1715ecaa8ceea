// Transcript growth: time per appended line and heap per line at 10k, 100k and 1M lines,
// appended as the server does (header and body line per message, scroll to the end),
// in bursts and one message per pass of the event loop.
#include "TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

namespace {

// CPU time of this process: the figures stay meaningful on a busy machine.
qint64 cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The longest wall-clock stretch without a paint of the text while lines keep coming:
// a window that stays responsive repaints within about a frame however fast they come.
class PaintGaps : public QObject
{
public:
    explicit PaintGaps(QWidget *widget)
    {
        widget->installEventFilter(this);
        FClock.start();
    }
    qint64 LongestMs() const { return std::max(FLongestMs, FClock.elapsed() - FLastMs); }
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 now = FClock.elapsed();
            FLongestMs = std::max(FLongestMs, now - FLastMs);
            FLastMs = now;
            ++Paints;
        }
        return false;
    }

private:
    QElapsedTimer FClock;
    qint64 FLastMs = 0;
    qint64 FLongestMs = 0;
};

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
        const int tenth = lines / 10;
        qint64 headNs = 0;
        qint64 tailNs = 0;
        // From line 10 000 on against the same number of lines at the end: the cost of a
        // line near the ten-thousandth against one near the end. The window spans several
        // frames, so that repaints, which come once per frame, weigh alike in both.
        constexpr int From = 10000;
        const int Window = std::max(10000, lines / 20);
        qint64 at10kNs = 0;
        qint64 lastWindowNs = 0;
        PaintGaps paints(view->viewport());
        const qint64 start = cpuNs();
        state.ResumeTiming();

        for (int i = 0; i < lines; i += 2) {
            if (i == tenth)
                headNs = cpuNs() - start;
            if (i == lines - tenth)
                tailNs = cpuNs();
            if (i == From)
                at10kNs = cpuNs();
            if (i == From + Window)
                at10kNs = cpuNs() - at10kNs;
            if (i == lines - Window)
                lastWindowNs = cpuNs();
            view->SetAttributes(TextColor::clBlue, FontStyle::fsUnderline);
            view->AppendLine(header.arg(i % 15));
            view->SetAttributes(TextColor::clBlack, {});
            view->AppendLine(body.arg(i));
            view->ScrollToEnd();
            // The event loop gets a pass now and then, as between socket reads.
            if ((i + 2) % linesPerPass == 0)
                QCoreApplication::processEvents();
        }
        tailNs = cpuNs() - tailNs;
        lastWindowNs = cpuNs() - lastWindowNs;
        const qint64 longestGapMs = paints.LongestMs();
        QCoreApplication::processEvents();

        state.PauseTiming();
        const std::size_t heapAfter = heapInUse();
        state.counters["lines"] = view->LineCount();
        // CPU time per line over the first and the last tenth: flat means no growth with size.
        state.counters["cpu_ns_per_line_first10pct"] = double(headNs) / tenth;
        state.counters["cpu_ns_per_line_last10pct"] = double(tailNs) / tenth;
        if (lines >= From + 2 * Window) {
            state.counters["cpu_ns_per_line_from10k"] = double(at10kNs) / Window;
            state.counters["cpu_ns_per_line_last_window"] = double(lastWindowNs) / Window;
            state.counters["last_vs_from10k"] = double(lastWindowNs) / double(at10kNs);
        }
        state.counters["heap_bytes_per_line"] = double(heapAfter - heapBefore) / lines;
        state.counters["paints"] = paints.Paints;
        state.counters["max_ms_without_paint"] = double(longestGapMs);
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
