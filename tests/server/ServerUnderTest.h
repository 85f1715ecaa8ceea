// The server a wire-level test talks to on port 3000: the window in this process, or,
// when the environment names the headless program (OSTREL_SERVER=ostreld), that program
// as a process of its own. The clients cannot tell them apart; the test reads the
// transcript of either, and the user table where there is one.
#pragma once

#include <QStringList>

#include <memory>
#include <optional>

class TfrmMain;

class TServerUnderTest
{
public:
    static std::unique_ptr<TServerUnderTest> FromEnvironment();
    virtual ~TServerUnderTest() = default;

    // Listening once it returns true.
    virtual bool Start() = 0;
    // Stopped as the operator or the service manager stops it.
    virtual void Close() = 0;
    virtual QStringList TranscriptLines(int from = 0) const = 0;
    virtual int LineCount() const = 0;
    // The captions of the user table; nothing where there is no table.
    virtual std::optional<QStringList> UserRows() const = 0;
    // The window, if it is one.
    virtual TfrmMain *Window() const = 0;
};
