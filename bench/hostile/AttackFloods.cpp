// The attacks that push much through one connection: the longest line the server takes,
// a flood of lines made almost only of line-break markers, and a burst of hellos.
#include "Attack.h"

#include <cstdio>

namespace {

std::string GiantBody(size_t size, bool base64)
{
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body(size, 'x');
    if (base64) {
        uint32_t state = 12345; // fixed: every run sends the same bytes
        for (char &c : body) {
            state = state * 1664525u + 1013904223u;
            c = Alphabet[state >> 26];
        }
    }
    return body;
}

std::string Ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    return text;
}

} // namespace

AttackOutcome GiantLine(AttackContext &ctx, bool base64)
{
    AttackOutcome out;
    Attacker a;
    if (!a.Join("riese", 15000)) {
        out.Note = "attacker not registered";
        return out;
    }
    // The whole line, CR LF included, is exactly the longest the server takes.
    const size_t frame = wire::Talk(a.Name, "").size();
    const std::string line = wire::Talk(a.Name, GiantBody(wire::MaxLine - frame, base64));

    // First without honest talk, so the server's CPU time is that of this one line.
    ctx.Clients.Pause(true);
    wire::SleepMs(200);
    WaitQuiet(ctx.Server, 0.02, Earlier(ctx.DeadlineNs, 10000));
    const uint64_t seen0 = ctx.Clients.MinBig();
    const int64_t cpu0 = ctx.Server.CpuNs();
    const int64_t t0 = wire::NowNs();
    const auto echoed = [&](uint64_t n) {
        return [&, n] { return a.In.Big >= n && ctx.Clients.MinBig() >= seen0 + n; };
    };
    bool ok = a.Conn.SendAll(line, ctx.DeadlineNs) && WaitUntil(echoed(1), ctx.DeadlineNs);
    out.DurationS = SecondsSince(t0);
    // Work the server does after relaying (laying out its transcript) belongs to the line.
    WaitQuiet(ctx.Server, 0.02, Earlier(ctx.DeadlineNs, 30000));
    const int64_t cpu1 = ctx.Server.CpuNs();
    if (cpu0 >= 0 && cpu1 >= 0)
        out.CpuS = double(cpu1 - cpu0) / 1e9;
    ctx.Clients.Pause(false);
    if (!ok) {
        out.Note = a.In.Closed ? "attacker dropped" : "timeout: line not relayed to all";
        return out;
    }

    // Then once more while the honest clients talk, for their latency.
    wire::SleepMs(300);
    const int64_t t1 = wire::NowNs();
    ok = a.Conn.SendAll(line, ctx.DeadlineNs) && WaitUntil(echoed(2), ctx.DeadlineNs);
    out.Note = "CPU of the line alone; relayed in " + Ms(out.DurationS) + ", under talk in " +
               (ok ? Ms(SecondsSince(t1)) : std::string("(timeout)"));
    wire::SleepMs(300);
    return out;
}

AttackOutcome FfFlood(AttackContext &ctx)
{
    AttackOutcome out;
    const uint64_t total = ctx.Settings.Quick ? 2000 : 20000;
    const size_t markers = 1000;
    Attacker a;
    a.In.WideAt = markers;
    if (!a.Join("flut", 15000)) {
        out.Note = "attacker not registered";
        return out;
    }
    const std::string one = wire::Talk(a.Name, std::string(markers, '\xFF'));
    constexpr uint64_t PerWrite = 50;
    std::string chunk;
    for (uint64_t i = 0; i < PerWrite; ++i)
        chunk += one;

    const int64_t t0 = wire::NowNs();
    uint64_t sent = 0;
    while (sent < total && a.Conn.SendAll(chunk, ctx.DeadlineNs))
        sent += PerWrite;
    const bool all = WaitUntil([&] { return a.In.Wide >= sent || a.In.Closed; }, ctx.DeadlineNs);
    out.DurationS = SecondsSince(t0);
    out.Note = std::to_string(sent) + " sent, " + std::to_string(a.In.Wide.load()) + " echoed" +
               (a.In.Closed ? ", attacker dropped"
                : all       ? ""
                            : ", timeout");
    return out;
}

AttackOutcome HelloBurst(AttackContext &ctx)
{
    AttackOutcome out;
    const uint64_t total = ctx.Settings.Quick ? 10000 : 100000;
    Attacker a;
    if (!a.Join("schwall", 15000)) {
        out.Note = "attacker not registered";
        return out;
    }
    const uint64_t lists0 = a.In.Lists;
    std::string burst;
    const std::string hello = wire::Hello("schwall");
    burst.reserve(hello.size() * total);
    for (uint64_t i = 0; i < total; ++i)
        burst += hello;

    const int64_t t0 = wire::NowNs();
    const bool sent = a.Conn.SendAll(burst, ctx.DeadlineNs);
    // Every hello is answered with a user list to everyone, the sender included.
    const bool all =
        WaitUntil([&] { return a.In.Lists >= lists0 + total || a.In.Closed; }, ctx.DeadlineNs);
    out.DurationS = SecondsSince(t0);
    out.Note = std::string(sent ? "all sent, " : "not all sent, ") +
               std::to_string(a.In.Lists - lists0) + " lists back" +
               (a.In.Closed ? ", attacker dropped"
                : all       ? ""
                            : ", timeout");
    return out;
}
