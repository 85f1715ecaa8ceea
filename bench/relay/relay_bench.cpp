// Relay benchmark: starts the real Ostrel headless, connects the clients on loopback and
// measures how fast and how soon every talk line reaches every client, with the server's
// CPU time per message and its peak memory. Bounded in count and time; prints figures.
#include "RelayLoad.h"
#include "ServerProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Must equal Load.Port, which is left at its default of 3000.
constexpr uint16_t ServerPort = 3000;

struct Settings
{
    std::string Server;
    int Rounds = 3;
    uint64_t Msgs = 100000;
    uint64_t LatMsgs = 2000;
    double LatRate = 500;
    bool Smoke = false;
    RelayLoad::Options Load;
};

struct Round
{
    PhaseResult A, B;
    // -1 stays when the server's CPU time could not be read.
    double ServerCpuA = -1, ServerCpuB = -1; // seconds
    double ClientCpuA = 0;
    long PeakRssKiB = -1;
    std::string Status = "ok";
};

double SelfCpuS()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    // User plus system CPU time of this process in seconds.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<int64_t> &values, double q)
{
    if (values.empty())
        return 0;
    // The index is q × n clamped to the last element: 2000 values at 0.99 give index 1980.
    // nth_element reorders the vector in place; the result is in ms.
    const size_t at = std::min(values.size() - 1, size_t(q * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(at), values.end());
    return double(values[at]) / 1e6;
}

double Max(const std::vector<int64_t> &values)
{
    return values.empty() ? 0 : double(*std::max_element(values.begin(), values.end())) / 1e6;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the two middle values.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string DefaultServer()
{
    char self[4096] = {};
    // readlink does not terminate the string; a failure gives n = -1 and an empty path, and the
    // server path is built from the executable's directory.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, size_t(std::max<ssize_t>(n, 0)));
    path = path.substr(0, path.rfind('/'));
    return path + "/../server/Ostrel";
}

void Usage()
{
    std::puts("relay_bench [options]: relay figures of the real Ostrel on 127.0.0.1:3000\n"
              "  --server PATH    the Ostrel program (default: ../server/Ostrel beside this one)\n"
              "  --rounds N       rounds, each with a fresh server; medians at the end (3)\n"
              "  --msgs N         phase A (throughput, closed loop) messages in all (100000)\n"
              "  --window N       phase A: most messages a sender has not yet seen echoed (64)\n"
              "  --lat-msgs N     phase B (light load, open loop) messages; 0 skips it (2000)\n"
              "  --rate R         phase B messages per second in all (500)\n"
              "  --clients N      connections, at most 15 (15)\n"
              "  --body N         body bytes (80)\n"
              "  --timeout S      a phase stops sending after S seconds (30)\n"
              "  --smoke          one short round; exit status 1 unless nothing was lost");
}

bool Parse(int argc, char **argv, Settings &s)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i; a missing value yields "0", which the clamps
        // turn into each option's lower bound.
        const auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : "0"; };
        if (arg == "--server")
            s.Server = value();
        else if (arg == "--rounds")
            s.Rounds = std::clamp(std::atoi(value()), 1, 20);
        else if (arg == "--msgs")
            s.Msgs = std::clamp<uint64_t>(std::strtoull(value(), nullptr, 10), 1, 10000000);
        else if (arg == "--window")
            s.Load.Window = std::clamp(std::atoi(value()), 1, 100000);
        else if (arg == "--lat-msgs")
            s.LatMsgs = std::min<uint64_t>(std::strtoull(value(), nullptr, 10), 1000000);
        else if (arg == "--rate")
            s.LatRate = std::clamp(std::atof(value()), 1.0, 1e6);
        else if (arg == "--clients")
            s.Load.Clients = std::clamp(std::atoi(value()), 1, 15);
        else if (arg == "--body")
            s.Load.Body = std::clamp(std::atoi(value()), 40, 4000);
        else if (arg == "--timeout")
            s.Load.TimeoutS = std::clamp(std::atof(value()), 1.0, 600.0);
        else if (arg == "--smoke")
            s.Smoke = true;
        else {
            Usage();
            return false;
        }
    }
    // Smoke mode caps the work to one short round regardless of other options.
    if (s.Smoke) {
        s.Rounds = 1;
        s.Msgs = std::min<uint64_t>(s.Msgs, 3000);
        s.LatMsgs = std::min<uint64_t>(s.LatMsgs, 200);
        s.LatRate = std::max(s.LatRate, 500.0);
        s.Load.TimeoutS = std::min(s.Load.TimeoutS, 10.0);
    }
    if (s.Server.empty())
        s.Server = DefaultServer();
    return true;
}

bool RunRound(const Settings &s, int index, Round &round)
{
    ServerProcess server;
    const std::string log = "/tmp/relay_bench.server." + std::to_string(::getpid()) + ".log";
    // A fresh server each round; the log name carries this process's pid and is truncated by each
    // Start.
    if (!server.Start({s.Server, "-platform", "offscreen"}, {"QT_QPA_PLATFORM=offscreen"}, log) ||
        !server.WaitListening(ServerPort, 30000)) {
        std::fprintf(stderr, "round %d: the server did not start (see %s)\n", index, log.c_str());
        round.Status = "nostart";
        return false;
    }
    RelayLoad load(s.Load);
    const std::string failure = load.Connect();
    if (!failure.empty()) {
        std::fprintf(stderr, "round %d: registration failed: %s\n", index, failure.c_str());
        round.Status = "regfail";
        return false;
    }
    // Discards the join notices and user lists left over from registration before phase A starts.
    load.Drain(300);

    // Server and client CPU are sampled around phase A alone; peak RSS is read right after it.
    const int64_t cpu0 = server.CpuNs();
    const double self0 = SelfCpuS();
    round.A = load.RunClosedLoop(s.Msgs);
    round.ClientCpuA = SelfCpuS() - self0;
    const int64_t cpu1 = server.CpuNs();
    round.PeakRssKiB = server.PeakRssKiB();
    if (cpu0 >= 0 && cpu1 >= 0)
        round.ServerCpuA = double(cpu1 - cpu0) / 1e9;
    if (round.A.Status != "ok")
        round.Status = "A:" + round.A.Status;

    // Phase B is skipped when phase A lost its connections.
    if (s.LatMsgs > 0 && round.A.Status != "disconnected") {
        load.Drain(300);
        const int64_t cpu2 = server.CpuNs();
        round.B = load.RunOpenLoop(s.LatMsgs, s.LatRate);
        const int64_t cpu3 = server.CpuNs();
        if (cpu2 >= 0 && cpu3 >= 0)
            round.ServerCpuB = double(cpu3 - cpu2) / 1e9;
        if (round.B.Status != "ok")
            round.Status += (round.Status == "ok" ? "" : " ") + ("B:" + round.B.Status);
        if (round.Status.rfind("ok B:", 0) == 0)
            round.Status.erase(0, 3);
    }
    server.Stop();
    return true;
}

struct Row
{
    double DelPerS, MsgPerS, Wall, P50, P99, Max, SrvCpu, UsPerMsg, LgCpu, RssMiB;
    double BP50, BP99, BMax, BUsPerMsg;
    uint64_t Lost, Ooo, Bad, BLost;
};

Row RowOf(Round &r, int clients)
{
    Row row{};
    // Each message reaches every client, so msg/s is del/s divided by clients: 1.5 million
    // deliveries in 10 s with 15 clients give 150000 del/s and 10000 msg/s.
    row.DelPerS = r.A.WallS > 0 ? double(r.A.Delivered) / r.A.WallS : 0;
    row.MsgPerS = row.DelPerS / clients;
    row.Wall = r.A.WallS;
    row.P50 = Percentile(r.A.LatencyNs, 0.50);
    row.P99 = Percentile(r.A.LatencyNs, 0.99);
    row.Max = Max(r.A.LatencyNs);
    row.SrvCpu = r.ServerCpuA;
    // Server CPU per sent message in microseconds.
    row.UsPerMsg = r.A.Sent ? r.ServerCpuA * 1e6 / double(r.A.Sent) : 0;
    row.LgCpu = r.ClientCpuA;
    row.RssMiB = double(r.PeakRssKiB) / 1024;
    row.BP50 = Percentile(r.B.LatencyNs, 0.50);
    row.BP99 = Percentile(r.B.LatencyNs, 0.99);
    row.BMax = Max(r.B.LatencyNs);
    row.BUsPerMsg = r.B.Sent ? r.ServerCpuB * 1e6 / double(r.B.Sent) : 0;
    row.Lost = r.A.Lost;
    row.Ooo = r.A.OutOfOrder;
    // Phase B's out-of-order count is folded into the bad column.
    row.Bad = r.A.Bad + r.B.Bad + r.B.OutOfOrder;
    row.BLost = r.B.Lost;
    return row;
}

void PrintHeader()
{
    std::printf("%-6s %10s %8s %6s %7s %7s %7s %5s %4s %4s %8s %6s %7s %7s | %6s %6s %6s %6s "
                "%5s | %s\n",
                "round", "del/s", "msg/s", "wall s", "p50", "p99", "max", "lost", "ooo", "bad",
                "srvCPU s", "us/msg", "lgCPU s", "peakRSS", "B p50", "B p99", "B max", "B us/m",
                "Blost", "status");
}

void PrintRow(const char *label, const Row &r, const std::string &status)
{
    std::printf("%-6s %10.0f %8.0f %6.3f %7.2f %7.2f %7.2f %5llu %4llu %4llu %8.3f %6.2f %7.3f "
                "%5.1fMB | %6.2f %6.2f %6.2f %6.2f %5llu | %s\n",
                label, r.DelPerS, r.MsgPerS, r.Wall, r.P50, r.P99, r.Max,
                static_cast<unsigned long long>(r.Lost), static_cast<unsigned long long>(r.Ooo),
                static_cast<unsigned long long>(r.Bad), r.SrvCpu, r.UsPerMsg, r.LgCpu, r.RssMiB,
                r.BP50, r.BP99, r.BMax, r.BUsPerMsg, static_cast<unsigned long long>(r.BLost),
                status.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    if (!Parse(argc, argv, s))
        return 2;
    // Checked before any round, so a listener already on the port is never measured instead of the
    // child.
    if (ServerProcess::PortListening(ServerPort)) {
        std::fprintf(stderr, "port %u is in use; stop what listens there first\n", ServerPort);
        return 2;
    }
    std::printf("Ostrel relay: %s\n%d clients, phase A %llu msgs of %d bytes, window %d; "
                "phase B %llu msgs at %.0f/s; latency in ms\n",
                s.Server.c_str(), s.Load.Clients, static_cast<unsigned long long>(s.Msgs),
                s.Load.Body, s.Load.Window, static_cast<unsigned long long>(s.LatMsgs), s.LatRate);
    PrintHeader();

    std::vector<Row> rows;
    bool clean = true;
    for (int i = 1; i <= s.Rounds; ++i) {
        Round round;
        const bool ran = RunRound(s, i, round);
        // A round counts as clean only when it ran, its status is ok and neither phase lost,
        // reordered or rejected a line; a skipped phase B keeps its zero counts.
        clean = clean && ran && round.Status == "ok" && round.A.Lost == 0 &&
                round.A.OutOfOrder == 0 && round.A.Bad == 0 && round.B.Lost == 0 &&
                round.B.OutOfOrder == 0 && round.B.Bad == 0;
        if (!ran) {
            std::printf("%-6d %s\n", i, round.Status.c_str());
            continue;
        }
        rows.push_back(RowOf(round, s.Load.Clients));
        PrintRow(std::to_string(i).c_str(), rows.back(), round.Status);
    }
    if (rows.size() > 1) {
        // Rate and time columns get the median over rounds; the counters below take the worst
        // round.
        const auto med = [&](double Row::*field) {
            std::vector<double> v;
            for (const Row &r : rows)
                v.push_back(r.*field);
            return Median(v);
        };
        const auto worst = [&](uint64_t Row::*field) {
            uint64_t w = 0;
            for (const Row &r : rows)
                w = std::max(w, r.*field);
            return w;
        };
        Row m{};
        for (double Row::*f : {&Row::DelPerS, &Row::MsgPerS, &Row::Wall, &Row::P50, &Row::P99,
                               &Row::Max, &Row::SrvCpu, &Row::UsPerMsg, &Row::LgCpu, &Row::RssMiB,
                               &Row::BP50, &Row::BP99, &Row::BMax, &Row::BUsPerMsg})
            m.*f = med(f);
        for (uint64_t Row::*f : {&Row::Lost, &Row::Ooo, &Row::Bad, &Row::BLost})
            m.*f = worst(f);
        PrintRow("median", m, clean ? "ok" : "see rounds");
    }
    // Only smoke mode fails on an unclean run; bad options or a busy port already returned 2.
    return s.Smoke && !clean ? 1 : 0;
}
