// Transcript growth: time per appended line and heap per line at 10k, 100k and 1M lines,
// appended as the server does (header and body line per message, scroll to the end),
// in bursts and one message per pass of the event loop. Then one giant line of each kind
// (1 MiB, no blanks, combining marks only, right to left, tabs, mixed): CPU ms to append
// and paint it, to resize, scroll and select with it in view. Last the memory of a long run
// as it reaches the scrollback's limits.
#include "TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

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

std::size_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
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

// Paints the whole widget through the event loop and waits for it rather than spinning,
// so the CPU time measured around it is the work of the view: all of it in view is drawn
// even when the step before changed nothing on screen.
void waitForPaint(QWidget *widget)
{
    widget->update();
    class Watch : public QObject
    {
    public:
        explicit Watch(QEventLoop &loop) : FLoop(loop) {}

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Quits once the paint that is about to run has run.
            if (event->type() == QEvent::Paint)
                QMetaObject::invokeMethod(&FLoop, &QEventLoop::quit, Qt::QueuedConnection);
            return false;
        }

    private:
        QEventLoop &FLoop;
    };
    QEventLoop loop;
    Watch watch(loop);
    widget->installEventFilter(&watch);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a view that never paints
    loop.exec();
    widget->removeEventFilter(&watch);
}

struct GiantKind
{
    const char *Name;
    QByteArray Wire; // appended as wire bytes unless empty
    QString Text;
};

int giantSize()
{
    static const int size = [] {
        const int bytes = qEnvironmentVariableIntValue("BENCH_GIANT_BYTES");
        return bytes > 0 ? bytes : 1 << 20;
    }();
    return size;
}

QString repeated(QStringView unit)
{
    QString text;
    while (text.size() < giantSize())
        text += unit;
    text.truncate(giantSize());
    return text;
}

GiantKind giantKind(int index)
{
    const int size = giantSize();
    switch (index) {
    case 0:
        return {"letters, wire", QByteArray(size, 'x'), {}};
    case 1:
        return {"0xFF, wire", QByteArray(size, '\xFF'), {}};
    case 2:
        return {"letters", {}, QString(size, u'x')};
    case 3:
        return {"combining acute", {}, repeated(u"\u0301")};
    case 4:
        return {"Hebrew", {}, repeated(u"\u05D0\u05D1\u05D2")};
    case 5:
        return {"Arabic", {}, repeated(u"\u0628\u064A\u062A")};
    case 6:
        return {"tabs", {}, QString(size, u'\t')};
    default:
        return {"mixed", {}, repeated(u"ab \u05D0\u0628\u0301\tx\u20AC")};
    }
}

void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      {});
    QCoreApplication::sendEvent(widget, &event);
}

void BM_GiantLine(benchmark::State &state)
{
    const GiantKind kind = giantKind(int(state.range(0)));
    state.SetLabel(kind.Name);
    constexpr int Rounds = 6;
    for (auto _ : state) {
        auto *view = new TTranscriptView;
        view->resize(500, 300);
        view->AppendLine(QStringLiteral("davor"));
        view->show();
        waitForPaint(view->viewport());
        QWidget *text = view->viewport();
        QScrollBar *bar = view->verticalScrollBar();

        // Appending, laying out and painting the line, each time in a view of its own.
        qint64 appendNs = 0;
        for (int i = 0; i < Rounds; ++i) {
            view->Clear();
            view->AppendLine(QStringLiteral("davor"));
            waitForPaint(text);
            const qint64 start = cpuNs();
            if (kind.Wire.isEmpty())
                view->AppendLine(kind.Text);
            else
                view->AppendWireLine(kind.Wire);
            view->ScrollToEnd();
            waitForPaint(text);
            appendNs += cpuNs() - start;
        }
        view->AppendLine(QStringLiteral("danach"));
        const int giant = 1;
        bar->setValue(giant);
        waitForPaint(text);

        qint64 resizeNs = 0;
        for (int i = 0; i < Rounds; ++i) {
            const qint64 start = cpuNs();
            view->resize(i % 2 ? 500 : 470, i % 2 ? 300 : 280);
            waitForPaint(text);
            resizeNs += cpuNs() - start;
        }
        qint64 scrollNs = 0;
        for (int i = 0; i < Rounds; ++i) {
            const qint64 start = cpuNs();
            bar->setValue(giant - i % 2);
            waitForPaint(text);
            scrollNs += cpuNs() - start;
        }
        bar->setValue(giant);
        waitForPaint(text);
        qint64 selectNs = 0;
        for (int i = 0; i < Rounds; ++i) {
            const qint64 start = cpuNs();
            sendMouse(text, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
            sendMouse(text, QEvent::MouseMove, QPoint(200 + i, 280), Qt::LeftButton);
            sendMouse(text, QEvent::MouseButtonRelease, QPoint(200 + i, 280), {});
            waitForPaint(text);
            selectNs += cpuNs() - start;
        }
        // Copying all is linear in the text by nature; shown for scale.
        const qint64 copyStart = cpuNs();
        view->SelectAll();
        const qsizetype copied = view->SelectedText().size();
        const qint64 copyNs = cpuNs() - copyStart;

        state.counters["append_paint_ms"] = double(appendNs) / Rounds / 1e6;
        state.counters["resize_ms"] = double(resizeNs) / Rounds / 1e6;
        state.counters["scroll_ms"] = double(scrollNs) / Rounds / 1e6;
        state.counters["select_ms"] = double(selectNs) / Rounds / 1e6;
        state.counters["select_all_copy_ms"] = double(copyNs) / 1e6;
        state.counters["copied_chars"] = double(copied);
        delete view;
    }
}

// A long run of chat lines, as the server's window gets them: memory levels off once the
// scrollback is full instead of growing with every line.
void BM_TranscriptScrollback(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const int length = int(state.range(1));
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t rssBefore = residentBytes();
        const std::size_t heapBefore = heapInUse();
        auto *view = new TTranscriptView;
        view->resize(640, 400);
        view->show();
        QCoreApplication::processEvents();
        QByteArray line(length, 'm');
        const qint64 start = cpuNs();
        for (int i = 0; i < lines; ++i) {
            if (length >= 8)
                std::snprintf(line.data(), 8, "%07d", i % 10000000);
            view->AppendWireLine(line);
            view->ScrollToEnd();
            if (i % 200 == 199)
                QCoreApplication::processEvents();
            // The heap at each quarter of the run: flat from where the limit is reached.
            if ((i + 1) % (lines / 4) == 0) {
                const int quarter = (i + 1) / (lines / 4);
                state.counters["heap_mb_at_" + std::to_string(quarter) + "_4"] =
                    double(heapInUse() - heapBefore) / (1 << 20);
            }
        }
        QCoreApplication::processEvents();
        const qint64 ns = cpuNs() - start;
        state.counters["lines_kept"] = view->LineCount();
        state.counters["cpu_ns_per_line"] = double(ns) / lines;
        state.counters["rss_mb_growth"] = double(residentBytes() - rssBefore) / (1 << 20);
        delete view;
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

// Argument: the kind of giant line (letters and 0xFF as wire bytes, letters, combining
// marks, Hebrew, Arabic, tabs, mixed).
BENCHMARK(BM_GiantLine)
    ->ArgName("kind")
    ->DenseRange(0, 7)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: lines in all, bytes per line (0: empty lines, as a body of line breaks gives).
BENCHMARK(BM_TranscriptScrollback)
    ->ArgNames({"lines", "bytes"})
    ->Args({2000000, 100})
    ->Args({3000000, 0})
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
