/*
 * Gives tests one interface over two servers: the window created in this process, or the headless
 * program run as a child process. FromEnvironment picks which one; Start must come first. The
 * transcript calls read the window's view or the process's unstamped output, and Close stops
 * either server.
 */
#include "ServerUnderTest.h"

#include "OstreldProcess.h"
#include "ServerFixture.h"
#include "TranscriptView.h"
#include "fOstrel.h"

namespace {

class TWindowServer : public TServerUnderTest
{
public:
    bool Start() override
    {
        FWindow = ShowServerWindow();
        // Reports whether the window's core is running once the window has been shown.
        return FWindow->Core().Running();
    }
    void Close() override
    {
        if (FWindow)
            FWindow->close();
        // After this, Window() is null and the transcript calls must not be used.
        FWindow.reset();
    }
    QStringList TranscriptLines(int from) const override
    {
        return ::TranscriptLines(*FWindow, from);
    }
    int LineCount() const override { return Transcript(*FWindow).LineCount(); }
    std::optional<QStringList> UserRows() const override { return ::UserRows(*FWindow); }
    TfrmMain *Window() const override { return FWindow.get(); }

private:
    std::unique_ptr<TfrmMain> FWindow;
};

class THeadlessServer : public TServerUnderTest
{
public:
    bool Start() override { return FProcess.Start(); }
    void Close() override
    {
        // Stopped with SIGTERM, Stop's default, and only while it still runs.
        if (FProcess.Running())
            FProcess.Stop();
    }
    QStringList TranscriptLines(int from) const override { return FProcess.Lines(from); }
    int LineCount() const override { return FProcess.LineCount(); }
    std::optional<QStringList> UserRows() const override { return std::nullopt; }
    TfrmMain *Window() const override { return nullptr; }

private:
    TOstreldProcess FProcess;
};

} // namespace

std::unique_ptr<TServerUnderTest> TServerUnderTest::FromEnvironment()
{
    // Only the exact value ostreld picks the process; an unset or any other value gives the
    // window.
    if (qEnvironmentVariable("OSTREL_SERVER") == QStringLiteral("ostreld"))
        return std::make_unique<THeadlessServer>();
    return std::make_unique<TWindowServer>();
}
