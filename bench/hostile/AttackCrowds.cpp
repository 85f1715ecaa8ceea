// The attacks that take several connections: names of a megabyte, a long stretch of normal
// talk, and a client that stops reading while the others talk at full speed.
#include "Attack.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Whether the server still holds its side of the connection from our peerPort open
// (ESTABLISHED in /proc/net/tcp). A client that reads nothing cannot see the close
// itself: the FIN waits behind the bytes it never took.
bool ServerHoldsPeer(uint16_t peerPort)
{
    char local[16], remote[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", wire::Port);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", peerPort);
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, l, r, state;
        fields >> slot >> l >> r >> state;
        if (l == local && r == remote)
            return state == "01";
    }
    return false;
}

// Sends talk lines from the chatters, round robin, at perSecond in all until stop says so.
uint64_t Chatter(std::vector<std::unique_ptr<Attacker>> &chatters, double perSecond,
                 size_t bodySize, int64_t deadlineNs, const std::function<bool()> &stop)
{
    const std::string pad(bodySize > 24 ? bodySize - 24 : 0, 'p');
    const int64_t t0 = wire::NowNs();
    uint64_t sent = 0;
    while (!stop() && wire::NowNs() < deadlineNs) {
        const auto due = uint64_t(double(wire::NowNs() - t0) / 1e9 * perSecond);
        if (sent >= due) {
            wire::SleepMs(1);
            continue;
        }
        Attacker &a = *chatters[sent % chatters.size()];
        if (!a.In.Closed &&
            !a.Conn.SendAll(wire::Talk(a.Name, "Plauderei " + std::to_string(sent) + pad),
                            Earlier(deadlineNs, 2000)))
            a.In.Closed = true; // stuck for two seconds: this chatter stops
        ++sent;
    }
    return sent;
}

bool JoinAll(std::vector<std::unique_ptr<Attacker>> &list, int count, const std::string &prefix)
{
    for (int i = 0; i < count; ++i) {
        list.push_back(std::make_unique<Attacker>());
        if (!list.back()->Join(prefix + std::to_string(i), 15000))
            return false;
    }
    return true;
}

} // namespace

AttackOutcome GiantNames(AttackContext &ctx)
{
    AttackOutcome out;
    constexpr int Count = 4;
    constexpr size_t NameSize = 1000000;
    std::vector<std::unique_ptr<Attacker>> names;
    const int64_t t0 = wire::NowNs();
    for (int i = 0; i < Count; ++i) {
        names.push_back(std::make_unique<Attacker>());
        Attacker &a = *names.back();
        if (!a.Conn.Open()) {
            out.Note = "cannot connect";
            return out;
        }
        a.In.Start(a.Conn);
        a.Conn.SendAll(wire::Hello(std::string(NameSize, char('A' + i))), ctx.DeadlineNs);
    }
    const auto listed = [&] {
        for (auto &a : names) {
            if (!a->In.Closed && a->In.LongestList < Count * NameSize)
                return false;
        }
        return true;
    };
    const bool joined = WaitUntil(listed, Earlier(ctx.DeadlineNs, 60000));
    out.Note = joined ? "4 MB list seen" : "4 MB list not seen by all (timeout)";

    // Then each renames itself four times a second, the list staying at 4 MB.
    const int renameS = ctx.Settings.Quick ? 2 : 5;
    const int64_t until = Earlier(ctx.DeadlineNs, renameS * 1000);
    int renames = 0;
    bool stuck = false;
    while (wire::NowNs() < until && !stuck) {
        for (int i = 0; i < Count; ++i) {
            std::string name(NameSize - 8, char('A' + i));
            name += '-';
            name += std::to_string(1000000 + renames);
            if (!names[size_t(i)]->In.Closed &&
                !names[size_t(i)]->Conn.SendAll(wire::Hello(name), Earlier(ctx.DeadlineNs, 2000)))
                stuck = true;
            ++renames;
        }
        wire::SleepMs(250);
    }
    const bool calm = WaitQuiet(ctx.Server, 0.2, Earlier(ctx.DeadlineNs, 60000));
    out.DurationS = SecondsSince(t0);
    int dropped = 0;
    for (auto &a : names)
        dropped += a->In.Closed ? 1 : 0;
    out.Note += ", " + std::to_string(renames) + " renames" + (stuck ? " (sender stuck)" : "") +
                ", " + std::to_string(dropped) + " attackers dropped" +
                (calm ? "" : ", server still busy");
    return out;
}

AttackOutcome LongRun(AttackContext &ctx)
{
    AttackOutcome out;
    std::vector<std::unique_ptr<Attacker>> chatters;
    if (!JoinAll(chatters, 4, "plauder")) {
        out.Note = "chatters not registered";
        return out;
    }
    const int seconds = ctx.Settings.LongSeconds;
    const int every = seconds >= 50 ? 10 : std::max(1, seconds / 5);
    std::string samples = "long-run RSS MB every " + std::to_string(every) + " s:";
    const auto sample = [&] {
        char text[16];
        std::snprintf(text, sizeof text, " %.1f", double(ctx.Server.RssKiB()) / 1024);
        samples += text;
    };
    sample();
    const int64_t t0 = wire::NowNs();
    uint64_t sent = 0;
    for (int at = every; at <= seconds; at += every) {
        const int64_t mark = std::min(ctx.DeadlineNs, t0 + int64_t(at) * 1000000000);
        sent += Chatter(chatters, 500, 80, mark, [] { return false; });
        sample();
        if (mark == ctx.DeadlineNs)
            break;
    }
    out.DurationS = SecondsSince(t0);
    WaitQuiet(ctx.Server, 0.2, Earlier(ctx.DeadlineNs, 10000));
    out.Note = std::to_string(sent) + " lines at 500/s";
    out.Extra.push_back(samples);
    return out;
}

AttackOutcome StalledReader(AttackContext &ctx)
{
    AttackOutcome out;
    // A small receive buffer, so what the server cannot hand over stays with the server.
    wire::Conn sleeper;
    if (!sleeper.Open(4096) || sleeper.Register("schlaefer", 15000).empty()) {
        out.Note = "sleeper not registered";
        return out;
    }
    const uint16_t port = sleeper.LocalPort();
    std::vector<std::unique_ptr<Attacker>> chatters;
    if (!JoinAll(chatters, 3, "eilig")) {
        out.Note = "chatters not registered";
        return out;
    }
    const int limitS = ctx.Settings.Quick ? 20 : 60;
    const int64_t t0 = wire::NowNs();
    int64_t nextCheck = 0;
    bool dropped = false;
    const auto droppedYet = [&] {
        if (wire::NowNs() >= nextCheck) {
            nextCheck = wire::InMs(100);
            dropped = !ServerHoldsPeer(port);
        }
        return dropped;
    };
    const uint64_t sent =
        Chatter(chatters, 4000, 1000, Earlier(ctx.DeadlineNs, limitS * 1000), droppedYet);
    out.DurationS = SecondsSince(t0);
    char text[96];
    std::snprintf(text, sizeof text, "%s after %.1f s; %llu lines of 1 KB at 4000/s",
                  dropped ? "dropped" : "NOT dropped", out.DurationS,
                  static_cast<unsigned long long>(sent));
    out.Note = text;
    int gone = 0;
    for (auto &a : chatters)
        gone += a->In.Closed ? 1 : 0;
    if (gone > 0)
        out.Note += ", " + std::to_string(gone) + " chatters dropped or stuck";
    WaitQuiet(ctx.Server, 0.2, Earlier(ctx.DeadlineNs, 10000));
    return out;
}
