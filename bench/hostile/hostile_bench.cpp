// Hostile-load benchmark: starts the real server, keeps three honest clients talking on
// 127.0.0.1 and runs one attack after another against it, each bounded in time. Per attack
// it prints what the honest clients noticed and what the server spent. Prints figures only;
// exits non-zero only when the harness itself cannot run.
#include "Attack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

// ArgsGiven records that --server-arg was used, in which case Parse adds no default server
// arguments.
struct Settings
{
    std::string Server;
    std::vector<std::string> ServerArgs;
    bool ArgsGiven = false;
    // Attack groups to run; empty means all of them.
    std::set<std::string> Only;
    int LimitS = 120;
    AttackSettings Attack;
};

struct Entry
{
    const char *Name;  // as printed
    const char *Group; // as chosen with --only
    // Gets the server, the honest clients, the settings and the deadline; its outcome supplies
    // CPU, duration, a note and extra lines.
    std::function<AttackOutcome(AttackContext &)> Run;
};

// This order is the run order; both giant-line variants share a group, so --only giant-line
// selects both.
std::vector<Entry> Attacks()
{
    return {
        {"giant-line/a", "giant-line", [](AttackContext &c) { return GiantLine(c, false); }},
        {"giant-line/b64", "giant-line", [](AttackContext &c) { return GiantLine(c, true); }},
        {"ff-flood", "ff-flood", FfFlood},
        {"hello-burst", "hello-burst", HelloBurst},
        {"giant-names", "giant-names", GiantNames},
        {"long-run", "long-run", LongRun},
        {"stalled-reader", "stalled-reader", StalledReader},
    };
}

std::string DefaultServer()
{
    char self[4096] = {};
    // readlink writes no terminator and returns -1 on failure, which the clamp turns into an empty
    // path; for example, dir/hostile_bench gives dir/../server/Ostrel.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, size_t(std::max<ssize_t>(n, 0)));
    return path.substr(0, path.rfind('/')) + "/../server/Ostrel";
}

void Usage()
{
    std::puts(
        "hostile_bench [options]: attacks on the server at 127.0.0.1:3000, honest clients talking\n"
        "  --server PATH       the server program (default: ../server/Ostrel beside this one)\n"
        "  --server-arg ARG    an argument for the server, repeatable; replaces the default\n"
        "                      (-platform offscreen when the program is named Ostrel, else none)\n"
        "  --only A[,B]        only these attacks: giant-line, ff-flood, hello-burst,\n"
        "                      giant-names, long-run, stalled-reader (slow-reader)\n"
        "  --quick             fewer lines, a 10 s long-run, a 20 s stalled reader\n"
        "  --long-seconds N    length of the long-run (60)\n"
        "  --limit S           longest any attack may take, in seconds (120)");
}

bool Parse(int argc, char **argv, Settings &s)
{
    bool longGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // value consumes the next argument and gives an empty string when there is none; atoi then
        // gives 0, so --limit with no value clamps to 5.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--server") {
            s.Server = value();
        } else if (arg == "--server-arg") {
            s.ServerArgs.push_back(value());
            s.ArgsGiven = true;
        } else if (arg == "--only") {
            std::istringstream names(value());
            for (std::string name; std::getline(names, name, ',');)
                s.Only.insert(name == "slow-reader" ? "stalled-reader" : name);
        } else if (arg == "--quick") {
            s.Attack.Quick = true;
        } else if (arg == "--long-seconds") {
            s.Attack.LongSeconds = std::clamp(std::atoi(value().c_str()), 1, 3600);
            longGiven = true;
        } else if (arg == "--limit") {
            s.LimitS = std::clamp(std::atoi(value().c_str()), 5, 3600);
        } else {
            Usage();
            return false;
        }
    }
    for (const std::string &name : s.Only) {
        // Names are checked against groups, not against the printed attack names.
        const auto all = Attacks();
        if (std::none_of(all.begin(), all.end(), [&](const Entry &e) { return name == e.Group; })) {
            std::fprintf(stderr, "unknown attack: %s\n", name.c_str());
            return false;
        }
    }
    // --quick shortens the long run only when --long-seconds was not given, in whichever order
    // they appear.
    if (s.Attack.Quick && !longGiven)
        s.Attack.LongSeconds = 10;
    if (s.Server.empty())
        s.Server = DefaultServer();
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so base is the whole string.
    const std::string base = s.Server.substr(s.Server.rfind('/') + 1);
    if (!s.ArgsGiven && base == "Ostrel")
        s.ServerArgs = {"-platform", "offscreen"};
    return true;
}

bool StartServer(ServerProcess &server, const Settings &s, const std::string &log)
{
    std::vector<std::string> argv{s.Server};
    argv.insert(argv.end(), s.ServerArgs.begin(), s.ServerArgs.end());
    // The offscreen platform is also set through the environment; the server then has up to 30 s
    // to start listening.
    return server.Start(argv, {"QT_QPA_PLATFORM=offscreen"}, log) &&
           server.WaitListening(wire::Port, 30000);
}

double Mb(long kib)
{
    // A negative KiB reading is passed through as -1.
    return kib < 0 ? -1 : double(kib) / 1024;
}

// Takes a copy because nth_element reorders it; 200 values give index 198, and 50 values give
// index 49, the maximum.
double P99Ms(std::vector<int64_t> v)
{
    if (v.empty())
        return -1;
    const size_t at = std::min(v.size() - 1, size_t(0.99 * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(at), v.end());
    return double(v[at]) / 1e6;
}

double MaxMs(const std::vector<int64_t> &v)
{
    return v.empty() ? -1 : double(*std::max_element(v.begin(), v.end())) / 1e6;
}

void PrintHeader()
{
    std::puts(
        "Columns: max/p99 = honest talk-line latency in ms (receive - send, all 3 clients;\n"
        "'>' = a line still undelivered at the end, this old);\n"
        "lost/ooo = honest lines never seen / seen out of order by a client that stayed\n"
        "connected; disc = honest clients the server dropped; CPU s = server CPU time during\n"
        "the attack (schedstat; giant-line: that one line alone, no honest talk meanwhile);\n"
        "RSS0/RSS1 = server VmRSS before/after in MB; HWM = server VmHWM so far in MB;\n"
        "dur s = the attack's own duration.\n");
    std::printf("%-15s %8s %8s %6s %5s %4s %8s %7s %7s %7s %7s  %s\n", "attack", "max ms", "p99 ms",
                "lost", "ooo", "disc", "CPU s", "RSS0", "RSS1", "HWM", "dur s", "note");
    std::fflush(stdout);
}

struct Worst
{
    // -1 means not measured, which the footer verdict reports as such.
    double LineCpuMs = -1;
    std::string LineCpuAttack;
    double LatencyMs = -1;
    std::string LatencyAttack;
    double RssMb = -1;
};

void PrintFooter(const Worst &w)
{
    const auto verdict = [](double value, double goal) {
        return value < 0 ? "not measured" : value <= goal ? "met" : "MISSED";
    };
    std::printf("\nGoals:\n");
    std::printf("  1 MiB line without blanks <= 20 ms server CPU: %.1f ms (%s) - %s\n", w.LineCpuMs,
                w.LineCpuAttack.c_str(), verdict(w.LineCpuMs, 20));
    std::printf("  honest worst latency <= 100 ms during any attack: %.1f ms (%s) - %s\n",
                w.LatencyMs, w.LatencyAttack.c_str(), verdict(w.LatencyMs, 100));
    // Comparing with 255.999 lets the same at-most check demand strictly below 256 MB.
    std::printf("  server RSS < 256 MB whatever clients send: peak %.1f MB - %s\n", w.RssMb,
                verdict(w.RssMb, 255.999));
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    if (!Parse(argc, argv, s))
        return 2;
    // If anything already listens on the port, the clients would reach it instead of the freshly
    // started server.
    if (ServerProcess::PortListening(wire::Port)) {
        std::fprintf(stderr, "port %u is in use; stop what listens there first\n", wire::Port);
        return 2;
    }
    const std::string log = "/tmp/hostile_bench.server." + std::to_string(::getpid()) + ".log";
    ServerProcess server;
    if (!StartServer(server, s, log)) {
        std::fprintf(stderr, "the server did not start (see %s)\n", log.c_str());
        return 1;
    }
    std::string command = s.Server;
    for (const std::string &a : s.ServerArgs)
        command += ' ' + a;
    std::printf("Hostile load on %s (loopback, 3 honest clients talking every 10 ms)%s\n\n",
                command.c_str(), s.Attack.Quick ? ", quick" : "");
    PrintHeader();

    Worst worst;
    std::vector<std::string> extra;
    for (const Entry &entry : Attacks()) {
        if (!s.Only.empty() && !s.Only.count(entry.Group))
            continue;
        std::string note;
        // A previous attack may have left the server dead; it is restarted and the row is marked.
        if (!server.Running()) {
            if (!StartServer(server, s, log)) {
                std::fprintf(stderr, "the server did not start again (see %s)\n", log.c_str());
                return 1;
            }
            note = "[server restarted] ";
        }
        if (!WaitQuiet(server, 0.05, wire::InMs(30000))) {
            // Still busy with the last attack: a fresh server, so this one measures itself.
            server.Stop();
            if (!StartServer(server, s, log)) {
                std::fprintf(stderr, "the server did not start again (see %s)\n", log.c_str());
                return 1;
            }
            note += "[busy server restarted] ";
        }
        // A new set of honest clients per attack keeps each row's counts separate.
        Honest honest;
        const std::string failure = honest.Start();
        if (!failure.empty()) {
            std::printf("%-15s %s\n", entry.Name, (note + failure).c_str());
            continue;
        }
        // Honest traffic runs for 300 ms before the baseline readings.
        wire::SleepMs(300);
        const long rss0 = server.RssKiB();
        const int64_t cpu0 = server.CpuNs();
        // The long run gets its own length on top of the general limit.
        const int limitS =
            s.LimitS + (entry.Group == std::string("long-run") ? s.Attack.LongSeconds : 0);
        AttackContext ctx{server, honest, s.Attack, wire::InMs(limitS * 1000)};
        AttackOutcome out = entry.Run(ctx);
        const int64_t cpu1 = server.CpuNs();
        // Settling first gives delayed lines up to 10 s to arrive, so Finish counts as lost only
        // those still missing.
        const bool settled = honest.StopAndSettle(10000);
        HonestStats stats = honest.Finish();
        const long rss1 = server.RssKiB();
        const long hwm = server.PeakRssKiB();
        // The attack's own CPU figure takes precedence; otherwise the difference of two server
        // readings is used, if both are valid.
        double cpu = out.CpuS;
        if (cpu < 0 && cpu0 >= 0 && cpu1 >= 0)
            cpu = double(cpu1 - cpu0) / 1e9;
        if (!server.Running())
            note += "[SERVER DIED] ";
        if (!settled)
            note += "[honest lines still missing after 10 s] ";
        if (stats.Unsent > 0)
            note += "[" + std::to_string(stats.Unsent) + " honest lines not taken by server] ";
        if (stats.Bad > 0)
            note += "[" + std::to_string(stats.Bad) + " honest lines under a wrong name] ";
        const double missingMs = double(stats.MissingAgeNs) / 1e6;
        // The age of the oldest undelivered line counts as latency; a leading '>' shows that this
        // age is the figure printed.
        const double maxMs = std::max(MaxMs(stats.LatencyNs), missingMs);
        char maxText[16];
        std::snprintf(maxText, sizeof maxText, "%s%.1f",
                      missingMs > 0 && missingMs >= maxMs ? ">" : "", maxMs);
        std::printf("%-15s %8s %8.1f %6llu %5llu %4d %8.3f %7.1f %7.1f %7.1f %7.2f  %s\n",
                    entry.Name, maxText, P99Ms(stats.LatencyNs),
                    static_cast<unsigned long long>(stats.Lost),
                    static_cast<unsigned long long>(stats.OutOfOrder), stats.Disconnects, cpu,
                    Mb(rss0), Mb(rss1), Mb(hwm), out.DurationS, (note + out.Note).c_str());
        std::fflush(stdout);
        // Extra lines are gathered and printed after the table, so rows stay together.
        for (const std::string &line : out.Extra)
            extra.push_back(line);

        if (maxMs > worst.LatencyMs) {
            worst.LatencyMs = maxMs;
            worst.LatencyAttack = entry.Name;
        }
        // Only giant-line rows count towards the one-line CPU goal, and the worst variant is kept.
        if (std::strcmp(entry.Group, "giant-line") == 0 && cpu * 1000 > worst.LineCpuMs) {
            worst.LineCpuMs = cpu * 1000;
            worst.LineCpuAttack = entry.Name;
        }
        // The peak is the highest VmHWM seen, which never falls while the same server runs.
        worst.RssMb = std::max(worst.RssMb, Mb(hwm));
    }
    for (const std::string &line : extra)
        std::printf("\n%s", line.c_str());
    if (!extra.empty())
        std::printf("\n");
    PrintFooter(worst);
    server.Stop();
    return 0;
}
