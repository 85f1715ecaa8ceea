/*
 * Runs Count honest clients against the server. Start connects and registers each client, then
 * starts one reader thread per client and a single sender thread. Each period the sender queues
 * one stamped talk line per client in Out and writes it without blocking, counting lines that are
 * fully written in Written. Each reader cuts its bytes into lines, and HandleLine matches honest
 * lines by sender index and sequence number, recording latency, gaps and reordering. StopAndSettle
 * stops the sender and waits until the readers have caught up; Finish joins every thread, adds the
 * per-client counters into HonestStats and closes the connections.
 */
#include "Honest.h"

#include "Drain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>

namespace {
const char Magic[] = "HONEST|";
constexpr size_t MagicSize = sizeof Magic - 1;
} // namespace

// Per-client state shared by the sender and reader threads; Dropped, Next, Big and Written are
// atomic because another thread (the sender, StopAndSettle or MinBig) reads or sets them.
struct Honest::Client
{
    int Index = 0;
    wire::Conn Conn;
    std::string Name;
    std::unique_ptr<wire::LineScanner> Scanner;
    std::thread Reader;
    std::atomic<bool> Dropped{false};
    // Reader side, owned by the reader thread until it is joined.
    std::array<std::atomic<uint64_t>, Count> Next{}; // per sender: highest sequence + 1
    // Per sender: sequence numbers skipped so far; a skipped one that arrives late takes one off
    // again.
    std::array<uint64_t, Count> Gaps{};
    uint64_t OutOfOrder = 0;
    uint64_t Bad = 0;
    std::vector<int64_t> LatencyNs;
    // Time of the last recv that returned data; every line cut from that chunk gets it as its
    // receive time.
    int64_t ReadNs = 0;
    std::atomic<uint64_t> Big{0};
    // Sender side, owned by the sender thread.
    std::string Out;
    size_t OutPos = 0;
    uint64_t BytesWritten = 0;
    // BytesQueued and BytesWritten are running totals that are never reset when Out is cleared, so
    // the offsets in LineEnds stay comparable with BytesWritten.
    uint64_t BytesQueued = 0;
    std::deque<uint64_t> LineEnds; // byte count at which each queued line is fully written
    uint64_t Made = 0;
    std::vector<int64_t> MadeNs; // send time by sequence
    std::atomic<uint64_t> Written{0};
};

Honest::Honest(int periodMs) : FPeriodMs(periodMs) {}

Honest::~Honest()
{
    Finish();
}

std::string Honest::Start()
{
    for (int i = 0; i < Count; ++i) {
        // A failed Start returns with the clients set up so far still in FClients and no threads
        // running; Finish and the destructor cope with that.
        auto client = std::make_unique<Client>();
        client->Index = i;
        client->LatencyNs.reserve(1 << 16);
        if (!client->Conn.Open())
            return "honest " + std::to_string(i) + ": cannot connect";
        // The returned name is the one the server registered, which relayed talk lines carry and
        // which HandleLine compares against.
        client->Name = client->Conn.Register("honest" + std::to_string(i), 15000);
        if (client->Name.empty())
            return "honest " + std::to_string(i) + ": not registered within 15 s";
        // The raw pointer stays valid after the unique_ptr is moved into FClients, because the
        // Client itself does not move.
        Client *c = client.get();
        client->Scanner = std::make_unique<wire::LineScanner>(
            [this, c](const char *head, size_t headSize, size_t length) {
                HandleLine(*c, head, headSize, length);
            });
        FClients[size_t(i)] = std::move(client);
    }
    for (auto &client : FClients) {
        // Register may have read past the user list; those bytes are scanned before the reader
        // starts, so line order is kept.
        const std::string buffered = client->Conn.TakeBuffered();
        client->Scanner->Feed(buffered.data(), buffered.size());
        client->Reader = std::thread([this, c = client.get()] { ReadLoop(*c); });
    }
    // The sender starts last, once every Name it puts into talk lines is set.
    FSender = std::thread([this] { SendLoop(); });
    return {};
}

void Honest::SendLoop()
{
    // The period in nanoseconds, for example 10 ms gives 10,000,000.
    const int64_t period = int64_t(FPeriodMs) * 1000000;
    int64_t tick = wire::NowNs();
    int64_t flushDeadline = 0;
    while (true) {
        const int64_t now = wire::NowNs();
        // flushDeadline is set only on the first pass after the stop; FFlushMs ms later the loop
        // gives up even if bytes are still pending.
        if (FStopSending && flushDeadline == 0)
            flushDeadline = now + int64_t(FFlushMs) * 1000000;
        if (!FStopSending && now >= tick) {
            // One line per tick; ticks missed while the loop was late are skipped, so a
            // stalled server is seen as latency, not as a burst afterwards.
            while (tick <= now)
                tick += period;
            // Example: with tick at 100 ms, a period of 10 ms and now at 125 ms, tick becomes 130
            // ms and each client still gets just one line on this pass.
            for (auto &c : FClients) {
                if (FPaused || c->Dropped)
                    continue;
                char body[96];
                // The body holds the index, sequence and send time in decimal, separated by '|',
                // which is the layout HandleLine parses back.
                const int n = std::snprintf(
                    body, sizeof body, "%s%d|%llu|%lld|Hallo zusammen", Magic, c->Index,
                    static_cast<unsigned long long>(c->Made), static_cast<long long>(now));
                const std::string line = wire::Talk(c->Name, std::string(body, size_t(n)));
                // Lines are appended even while older bytes are unsent, so a server that stops
                // reading shows up as a growing Out.
                c->Out += line;
                c->BytesQueued += line.size();
                c->LineEnds.push_back(c->BytesQueued);
                // MadeNs is indexed by sequence number because both grow by one per line.
                c->MadeNs.push_back(now);
                ++c->Made;
            }
        }
        bool pending = false;
        for (auto &c : FClients) {
            while (!c->Dropped && c->OutPos < c->Out.size()) {
                // MSG_DONTWAIT keeps one full socket from stalling the other clients; MSG_NOSIGNAL
                // turns a closed peer into an error instead of SIGPIPE.
                const ssize_t n = ::send(c->Conn.Fd(), c->Out.data() + c->OutPos,
                                         c->Out.size() - c->OutPos, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0) {
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        c->Dropped = true;
                    break;
                }
                c->OutPos += size_t(n);
                c->BytesWritten += uint64_t(n);
            }
            // A line counts as written only once its last byte has been written; for example,
            // LineEnds 80 and 160 with BytesWritten 120 count one line.
            while (!c->LineEnds.empty() && c->LineEnds.front() <= c->BytesWritten) {
                c->LineEnds.pop_front();
                ++c->Written;
            }
            // Out is cleared only when it has been fully sent, so OutPos always indexes into the
            // bytes still pending.
            if (c->OutPos == c->Out.size()) {
                c->Out.clear();
                c->OutPos = 0;
            }
            // A dropped client has nothing pending, so it does not hold up the flush.
            pending = pending || (!c->Dropped && !c->Out.empty());
        }
        if (FStopSending && (!pending || wire::NowNs() >= flushDeadline))
            return;
        // Sleeping 1 ms per pass keeps ticks at most about a millisecond late when sends do not
        // block.
        wire::SleepMs(1);
    }
}

void Honest::ReadLoop(Client &client)
{
    std::vector<char> buf(256 * 1024);
    const int fd = client.Conn.Fd();
    // Apart from FStopReading, the loop ends only on close or a hard error, which marks the client
    // dropped.
    while (!FStopReading) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            client.ReadNs = wire::NowNs();
            client.Scanner->Feed(buf.data(), size_t(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            client.Dropped = true;
            return;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
}

void Honest::HandleLine(Client &client, const char *head, size_t headSize, size_t length)
{
    // Big counts every long line, whatever its type or sender.
    if (length >= Drain::BigLine)
        ++client.Big;
    // A line longer than the scanner kept cannot be an honest one, since those are short; only
    // type 4 talk lines go further.
    if (length != headSize || headSize < 2 || head[0] != '4' || head[1] != wire::Sep)
        return;
    const char *end = head + headSize;
    const char *name = head + 2;
    // The sender name runs from after "4" and the separator up to the next separator; the body
    // starts after it.
    const char *sep = static_cast<const char *>(std::memchr(name, wire::Sep, size_t(end - name)));
    if (!sep)
        return;
    const char *body = sep + 1;
    if (size_t(end - body) < MagicSize || std::memcmp(body, Magic, MagicSize) != 0)
        return;
    char *p = nullptr;
    // Each strto call stops at a '|', and the next field is parsed from one past it; only the
    // index range and the '|' after the send time are checked, and a failure counts as Bad.
    const long from = std::strtol(body + MagicSize, &p, 10);
    const unsigned long long seq = std::strtoull(p + 1, &p, 10);
    const long long sentNs = std::strtoll(p + 1, &p, 10);
    if (from < 0 || from >= Count || *p != '|') {
        ++client.Bad;
        return;
    }
    // A line relayed under the wrong name still counts as Bad, but its latency and sequence number
    // are recorded.
    if (std::string_view(name, size_t(sep - name)) != FClients[size_t(from)]->Name)
        ++client.Bad;
    client.LatencyNs.push_back(client.ReadNs - sentNs);
    std::atomic<uint64_t> &next = client.Next[size_t(from)];
    uint64_t &gaps = client.Gaps[size_t(from)];
    // Example: with next at 5, seq 8 adds 3 gaps and sets next to 9; a later seq 6 counts once as
    // out of order and leaves 2 gaps. A duplicate is treated the same way.
    if (seq >= next) {
        gaps += seq - next;
        next = seq + 1;
    } else {
        // It came after all, only late: counted once as out of order, not as lost.
        ++client.OutOfOrder;
        if (gaps > 0)
            --gaps;
    }
}

bool Honest::StopAndSettle(int timeoutMs)
{
    // Half the timeout goes to flushing the sender and half to waiting for delivery.
    FFlushMs = timeoutMs / 2;
    FStopSending = true;
    if (FSender.joinable())
        FSender.join();
    const int64_t deadline = wire::InMs(timeoutMs / 2);
    while (true) {
        bool all = true;
        for (auto &r : FClients) {
            for (auto &s : FClients) {
                // Reader r has seen everything s wrote once Next for s reaches s->Written, its own
                // lines included; pairs where either side was dropped are skipped.
                if (r && s && !r->Dropped && !s->Dropped && r->Next[size_t(s->Index)] < s->Written)
                    all = false;
            }
        }
        if (all)
            return true;
        if (wire::NowNs() >= deadline)
            return false;
        wire::SleepMs(10);
    }
}

HonestStats Honest::Finish()
{
    HonestStats stats;
    // With no flush time the sender returns on its next pass, without waiting for pending bytes;
    // if StopAndSettle already joined it, nothing is left to do.
    FFlushMs = 0;
    FStopSending = true;
    if (FSender.joinable())
        FSender.join();
    FStopReading = true;
    // endNs is taken before the joins; readers wake from their 50 ms poll to see FStopReading.
    const int64_t endNs = wire::NowNs();
    for (auto &c : FClients) {
        if (c && c->Reader.joinable())
            c->Reader.join();
    }
    for (auto &r : FClients) {
        if (!r)
            continue;
        stats.Disconnects += r->Dropped ? 1 : 0;
        stats.OutOfOrder += r->OutOfOrder;
        stats.Bad += r->Bad;
        stats.LatencyNs.insert(stats.LatencyNs.end(), r->LatencyNs.begin(), r->LatencyNs.end());
        // Lines made but never fully written.
        stats.Unsent += r->Made - r->Written;
        for (auto &s : FClients) {
            // A dropped client is reported as such; what it missed after is not counted.
            if (!s || r->Dropped || s->Dropped)
                continue;
            // seen < Written ≤ Made, so MadeNs[seen] exists and is the send time of the oldest
            // line r is missing.
            const uint64_t seen = r->Next[size_t(s->Index)];
            if (seen < s->Written)
                stats.MissingAgeNs = std::max(stats.MissingAgeNs, endNs - s->MadeNs[seen]);
            // Lost adds the gaps in the middle to the tail that never arrived; for example, 2
            // gaps, 100 written and 97 seen give 5.
            stats.Lost += r->Gaps[size_t(s->Index)] + (s->Written > seen ? s->Written - seen : 0);
        }
        r->Conn.Close();
    }
    // Each Client is destroyed only after all threads have been joined; the null entries left
    // behind make a second Finish, from the destructor, do nothing.
    for (auto &c : FClients)
        c.reset();
    return stats;
}

uint64_t Honest::MinBig() const
{
    uint64_t fewest = UINT64_MAX;
    for (const auto &c : FClients) {
        if (c && !c->Dropped)
            fewest = std::min<uint64_t>(fewest, c->Big);
    }
    // When every client is dropped, or none exist, the result is 0.
    return fewest == UINT64_MAX ? 0 : fewest;
}
