// An echo layer whose checks end as the test says: answered, unanswered, or raising at once.
#pragma once

#include "IcmpEcho.h"
#include "SocketError.h"

#include <QTimer>

#include <memory>

class FakeEcho : public TIcmpEcho
{
public:
    enum class Outcome
    {
        Answered,
        Unanswered,
        Raises
    };

    Outcome Result = Outcome::Answered;
    QString LastAddress;
    int LastCount = 0;
    int Runs = 0;
    std::unique_ptr<ESocketError> Error; // raised by Ping with Outcome::Raises

    void Ping(const QString &address, int count) override
    {
        LastAddress = address;
        LastCount = count;
        if (Result == Outcome::Raises)
            throw *Error;
        ++Runs;
        // Completion comes later, through the event loop, as with the real layer.
        QTimer::singleShot(0, this, [this, ok = Result == Outcome::Answered, count] {
            FSent = count;
            FRcvd = ok ? count : 0;
            emit OnPingComplete(this, {}, ok);
        });
    }
    int PacketsSent() const override { return FSent; }
    int PacketsRcvd() const override { return FRcvd; }

private:
    int FSent = 0;
    int FRcvd = 0;
};
