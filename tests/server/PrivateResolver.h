// A name service of the test's own: the process moves into a mount and network namespace
// of its own, where /etc/resolv.conf names 127.0.0.1, and a DNS responder there answers
// reverse queries late, or not until told to.
#pragma once

#include <QHash>
#include <QObject>
#include <QUdpSocket>

// Call first in main(), before any thread exists (namespaces are per thread). Empty
// on success, otherwise why not.
QString EnterPrivateResolver();

class TSlowDns : public QObject
{
    Q_OBJECT

public:
    static constexpr int Hold = -1;

    explicit TSlowDns(QObject *parent = nullptr);
    bool Listening() const { return FSocket.state() == QAbstractSocket::BoundState; }

    // PTR queries for the IPv4 address are answered with the name after delayMs, or held
    // until AnswerHeld() with Hold; other queries get "no such name" at once.
    void SetRule(const QString &address, int delayMs, const QByteArray &name);
    void AnswerHeld();
    // Answers sent for the address so far.
    int Answered(const QString &address) const { return FAnswered.value(address); }

private:
    struct TRule
    {
        int DelayMs = 0;
        QByteArray Name;
    };
    struct THeld
    {
        QByteArray Query;
        QHostAddress Peer;
        quint16 Port = 0;
        QString Address;
    };

    void Read();
    void Answer(const THeld &query);

    QUdpSocket FSocket;
    QHash<QString, TRule> FRules;
    QHash<QString, int> FAnswered;
    QList<THeld> FHeld;
};
