// Attack: what one hostile-load attack gets to work with and what it hands back, and the
// helpers the attacks share. Every attack ends by itself, at the latest at its deadline.
#pragma once

#include "../relay/ServerProcess.h"
#include "Drain.h"
#include "Honest.h"
#include "Wire.h"

#include <functional>
#include <string>
#include <vector>

struct AttackSettings
{
    bool Quick = false;
    int LongSeconds = 60;
};

struct AttackContext
{
    ServerProcess &Server;
    Honest &Clients;
    const AttackSettings &Settings;
    int64_t DeadlineNs;
};

struct AttackOutcome
{
    double DurationS = 0;
    double CpuS = -1; // when the attack measures its own share of the server's CPU
    std::string Note;
    std::vector<std::string> Extra; // lines printed below the row
};

// An extra connection of an attack: registered, and read by a Drain of its own.
struct Attacker
{
    wire::Conn Conn;
    Drain In;
    std::string Name;

    bool Join(const std::string &name, int timeoutMs);
};

bool WaitUntil(const std::function<bool()> &done, int64_t deadlineNs);
// Waits until the server spends at most maxShare of one core over two 200 ms windows.
bool WaitQuiet(const ServerProcess &server, double maxShare, int64_t deadlineNs);
double SecondsSince(int64_t startNs);
int64_t Earlier(int64_t deadlineNs, int ms);

// The attacks; each runs with the honest clients talking.
AttackOutcome GiantLine(AttackContext &ctx, bool base64);
AttackOutcome FfFlood(AttackContext &ctx);
AttackOutcome HelloBurst(AttackContext &ctx);
AttackOutcome GiantNames(AttackContext &ctx);
AttackOutcome LongRun(AttackContext &ctx);
AttackOutcome StalledReader(AttackContext &ctx);
