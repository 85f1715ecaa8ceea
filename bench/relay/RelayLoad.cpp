/*
 * Drives a set of nonblocking loopback TCP clients against a chat server and checks what each of
 * them receives. Connect registers the clients one at a time, reading lines with poll until the
 * user list arrives, then adds each socket to one epoll set whose event data is the client's
 * index. Run drives a phase: QueueTalk appends tagged talk lines to a client's Out buffer, Flush
 * sends them and adds write-readiness to the epoll watch while the socket is full, and Pump waits
 * on epoll and hands readable clients to ReadFrom. ReadFrom splits complete lines and passes them
 * to HandleLine, which scores them against the phase's Seen and Last tables. Connect must succeed
 * before any phase; Drain between phases reads and drops leftover lines with no phase attached.
 */
#include "RelayLoad.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Field separator inside every protocol line; lines themselves end with CRLF.
constexpr char Sep = '\x01';
// Size of each recv into FReadBuffer; a read that fills it completely is taken to mean more may be
// waiting.
constexpr size_t ReadChunk = 256 * 1024;
// Caps recv rounds per readiness event so one busy client cannot hold up the others in a Pump
// pass.
constexpr int MaxReadsPerWakeup = 8;
// Text that follows the name in the server's join notice; Connect takes the name as everything
// between the first separator and this text.
const std::string JoinedText = " hat den Chat betreten.";

int64_t NowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic nanoseconds; senders embed this value in each talk line and receivers subtract it,
    // which works because both ends run in this process on the same clock.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Reads an unsigned decimal number up to the terminator; false on anything else.
bool ReadNumber(const char *&p, const char *end, char terminator, uint64_t &value)
{
    value = 0;
    const char *start = p;
    // Digits accumulate in base 10: "42." with terminator '.' yields 42 and leaves p just past the
    // dot.
    while (p < end && *p >= '0' && *p <= '9')
        value = value * 10 + uint64_t(*p++ - '0');
    // Rejects an empty digit run, running off the end, or any other next character, so ".5" and
    // "12x" both fail.
    if (p == start || p >= end || *p != terminator)
        return false;
    ++p;
    return true;
}

} // namespace

struct RelayLoad::Client
{
    int Fd = -1;
    int Index = 0;
    std::string Name; // as registered by the server
    // In holds received bytes and InPos marks the first unconsumed one, so several lines can be
    // taken before the consumed prefix is erased.
    std::string In;
    size_t InPos = 0;
    // Out holds queued bytes and OutPos how many have been sent; WatchingOut records whether the
    // epoll watch currently includes EPOLLOUT.
    std::string Out;
    size_t OutPos = 0;
    bool WatchingOut = false;
    // Quota is this client's closed-loop share, Sent counts queued talk lines and SeenOwn counts
    // its own lines echoed back, so Sent - SeenOwn is the number still in flight.
    uint64_t Quota = 0;
    uint64_t Sent = 0;
    uint64_t SeenOwn = 0;
};

struct RelayLoad::Phase
{
    // One letter written right after the name separator in every talk line of this phase, so lines
    // left over from an earlier phase count as Bad instead of delivered.
    char Tag = 'a';
    int Clients = 0;
    // Upper bound on a sender's messages in this phase, ceil(total / clients); it sizes the Seen
    // table and bounds accepted seq values.
    uint64_t PerSender = 0;
    std::vector<uint8_t> Seen; // [sender][receiver][seq]
    std::vector<int64_t> Last; // [sender][receiver]: highest seq seen
    PhaseResult Result;
    // FirstSendNs is set by the first QueueTalk; LastDeliveryNs is the last read that delivered
    // something; LastMoveNs is the last read of any bytes and drives stall detection.
    int64_t FirstSendNs = 0;
    int64_t LastDeliveryNs = 0;
    int64_t LastMoveNs = 0;
    int64_t ReadNs = 0; // when the lines being handled were read
    // Set when a send, read or epoll call fails; it ends the loop and the result is reported as
    // disconnected.
    bool Broken = false;
};

// A failed epoll_create1 is not reported here; Connect checks FEpoll and returns the reason.
RelayLoad::RelayLoad(const Options &options) : FOpt(options), FReadBuffer(ReadChunk)
{
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
}

RelayLoad::~RelayLoad()
{
    for (Client &client : FClients) {
        if (client.Fd >= 0)
            ::close(client.Fd);
    }
    if (FEpoll >= 0)
        ::close(FEpoll);
}

std::string RelayLoad::Connect()
{
    if (FEpoll < 0)
        return "epoll_create1 failed";
    // Each client's index doubles as its epoll data, so Pump and Drain find it with
    // FClients[events[e].data.u32].
    FClients.resize(size_t(FOpt.Clients));
    for (int i = 0; i < FOpt.Clients; ++i) {
        Client &client = FClients[size_t(i)];
        client.Index = i;
        client.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(FOpt.Port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The connect happens while the socket is still blocking; O_NONBLOCK is set only
        // afterwards.
        if (client.Fd < 0 ||
            ::connect(client.Fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            return "connect: " + std::string(std::strerror(errno));
        // TCP_NODELAY sends small talk lines at once instead of holding them back to coalesce,
        // which would add to the measured latency.
        const int one = 1;
        ::setsockopt(client.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(client.Fd, F_SETFL, ::fcntl(client.Fd, F_GETFL) | O_NONBLOCK);

        char hello[32];
        // The hello is "1", separator, "lg" plus the two-digit index, separator, CRLF.
        const int n = std::snprintf(hello, sizeof hello, "1%clg%02d%c\r\n", Sep, i, Sep);
        client.Out.assign(hello, size_t(n));
        if (!Flush(client))
            return "hello not sent";
        // Our own join notice comes first after the hello and carries the name given to
        // us; the user list follows it.
        std::string line;
        while (true) {
            if (!ReadLineFrom(client, line, 10000))
                return "client " + std::to_string(i) + ": no user list after hello";
            // Lines starting with "2" are join notices; only the first one carrying the join text
            // sets the name, and a "3" line (the user list) ends registration, while anything else
            // is skipped.
            if (line.size() > 2 && line[0] == '2' && line[1] == Sep && client.Name.empty()) {
                const size_t end = line.find(JoinedText, 2);
                if (end != std::string::npos)
                    client.Name = line.substr(2, end - 2);
            } else if (line.size() > 1 && line[0] == '3' && line[1] == Sep) {
                break;
            }
        }
        if (client.Name.empty())
            return "client " + std::to_string(i) + ": no join notice";
        // The socket is watched only for reading until Flush meets a full send buffer.
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, client.Fd, &ev);
    }
    return {};
}

bool RelayLoad::ReadLineFrom(Client &client, std::string &line, int timeoutMs)
{
    // An absolute deadline keeps repeated polls together within timeoutMs.
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
    while (true) {
        const size_t end = client.In.find("\r\n", client.InPos);
        if (end != std::string::npos) {
            line.assign(client.In, client.InPos, end - client.InPos);
            client.InPos = end + 2;
            return true;
        }
        const int64_t left = deadline - NowNs();
        if (left <= 0)
            return false;
        pollfd pfd{client.Fd, POLLIN, 0};
        // The +1 keeps poll from getting a zero timeout while under a millisecond remains; whether
        // it reported data or timed out, the nonblocking recv below decides, and EAGAIN loops back
        // to the deadline check.
        if (::poll(&pfd, 1, int(left / 1000000) + 1) < 0 && errno != EINTR)
            return false;
        char buf[4096];
        const ssize_t got = ::recv(client.Fd, buf, sizeof buf, 0);
        if (got == 0)
            return false;
        if (got > 0)
            client.In.append(buf, size_t(got));
        else if (errno != EAGAIN && errno != EINTR)
            return false;
    }
}

// epoll_wait returns 0 once nothing has arrived for quietMs, which ends the drain; a closed or
// failed connection also ends it.
void RelayLoad::Drain(int quietMs)
{
    // What is not a line of a running phase is only read and dropped.
    epoll_event events[64];
    while (true) {
        const int n = ::epoll_wait(FEpoll, events, 64, quietMs);
        if (n <= 0)
            return;
        for (int e = 0; e < n; ++e) {
            if (!ReadFrom(FClients[events[e].data.u32], nullptr))
                return;
        }
    }
}

PhaseResult RelayLoad::RunClosedLoop(uint64_t total)
{
    return Run(total, 0);
}

PhaseResult RelayLoad::RunOpenLoop(uint64_t total, double perSecond)
{
    // A non-positive rate becomes 1 per second, because Run treats a rate of 0 as the closed loop.
    return Run(total, perSecond > 0 ? perSecond : 1);
}

PhaseResult RelayLoad::Run(uint64_t total, double perSecond)
{
    Phase phase;
    phase.Tag = FTag;
    // Tags cycle from 'a' to 'z' and back, so 26 phases pass before one repeats.
    FTag = FTag == 'z' ? 'a' : char(FTag + 1);
    phase.Clients = FOpt.Clients;
    const uint64_t clients = uint64_t(FOpt.Clients);
    // Rounds up: total 10 over 3 clients gives 4, enough for client 0, which gets messages 0, 3, 6
    // and 9 in the open loop.
    phase.PerSender = (total + clients - 1) / clients;
    // One byte per (sender, receiver, seq): 15 clients and 100000 messages give PerSender 6667 and
    // about 1.5 MB.
    phase.Seen.assign(clients * clients * phase.PerSender, 0);
    phase.Last.assign(clients * clients, -1);
    // Every message is expected at every client, the sender included.
    phase.Result.LatencyNs.reserve(total * clients);
    for (Client &client : FClients) {
        // The first total % clients clients take one extra: 10 over 3 gives quotas 4, 3, 3.
        client.Quota = total / clients + (uint64_t(client.Index) < total % clients ? 1 : 0);
        client.Sent = client.SeenOwn = 0;
    }

    const bool openLoop = perSecond > 0;
    const int64_t start = NowNs();
    const int64_t sendUntil = start + int64_t(FOpt.TimeoutS * 1e9);
    const int64_t stallNs = int64_t(FOpt.StallS * 1e9);
    constexpr int64_t GraceNs = 5000000000; // for what is in flight when sending stops
    phase.LastMoveNs = start;
    uint64_t next = 0; // open loop: the next message to send
    bool sending = true;

    while (!phase.Broken) {
        const int64_t now = NowNs();
        if (sending && now >= sendUntil) {
            sending = false;
            phase.Result.Status = "timeout";
        }
        if (sending) {
            if (openLoop) {
                // Messages that should be queued by now, plus one so the first goes out at once:
                // at 500/s and 10 ms elapsed, due is 6, messages 0 to 5.
                const uint64_t due =
                    std::min<uint64_t>(total, uint64_t(double(now - start) * perSecond / 1e9) + 1);
                for (; next < due; ++next)
                    QueueTalk(FClients[size_t(next % clients)], phase);
            } else {
                for (Client &client : FClients) {
                    // Closed loop: a client queues while fewer than Window of its own lines are
                    // unechoed; HandleLine raises SeenOwn and so reopens the window.
                    while (client.Sent < client.Quota &&
                           client.Sent - client.SeenOwn < uint64_t(FOpt.Window))
                        QueueTalk(client, phase);
                }
            }
            for (Client &client : FClients) {
                // Clients waiting for EPOLLOUT are skipped here; Pump flushes them when their
                // socket is writable.
                if (client.OutPos < client.Out.size() && !client.WatchingOut && !Flush(client))
                    phase.Broken = true;
            }
        }
        if (phase.Broken)
            break;
        // Recounted on each pass from the clients' Sent counters.
        phase.Result.Sent = 0;
        for (const Client &client : FClients)
            phase.Result.Sent += client.Sent;
        const bool allSent = phase.Result.Sent == total;
        // Done once everything is sent and delivered to every client, total × clients deliveries.
        if (allSent && phase.Result.Delivered >= phase.Result.Sent * clients)
            break;
        // After sending stops on timeout, lines in flight get GraceNs more to arrive.
        if (!sending && now >= sendUntil + GraceNs)
            break;
        // LastMoveNs moves only on reads, so a stall means no bytes arrived from any client for
        // StallS.
        if (now - phase.LastMoveNs >= stallNs) {
            phase.Result.Status = "stall";
            break;
        }
        int waitMs = 100;
        // Open loop: sleep until the next message is due, at most 100 ms and 0 when already late.
        if (openLoop && sending && next < total) {
            const int64_t dueAt = start + int64_t(double(next) * 1e9 / perSecond);
            waitMs = int(std::clamp<int64_t>((dueAt - now) / 1000000, 0, 100));
        }
        if (!Pump(phase, waitMs))
            phase.Broken = true;
    }

    PhaseResult result = std::move(phase.Result);
    if (phase.Broken)
        result.Status = "disconnected";
    result.Expected = result.Sent * clients;
    // Lost is only the shortfall of distinct deliveries; WallS stays 0 when nothing was delivered
    // after the first send.
    result.Lost = result.Expected > result.Delivered ? result.Expected - result.Delivered : 0;
    if (phase.LastDeliveryNs > phase.FirstSendNs)
        result.WallS = double(phase.LastDeliveryNs - phase.FirstSendNs) / 1e9;
    return result;
}

bool RelayLoad::Pump(Phase &phase, int timeoutMs)
{
    epoll_event events[64];
    const int n = ::epoll_wait(FEpoll, events, 64, timeoutMs);
    // An interrupted wait counts as success; Run's loop simply calls again.
    if (n < 0)
        return errno == EINTR;
    for (int e = 0; e < n; ++e) {
        Client &client = FClients[events[e].data.u32];
        // Pending writes are pushed before reading, so a writable and readable socket does both in
        // one pass.
        if ((events[e].events & EPOLLOUT) && !Flush(client))
            return false;
        if ((events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !ReadFrom(client, &phase))
            return false;
    }
    return true;
}

void RelayLoad::QueueTalk(Client &sender, Phase &phase)
{
    const int64_t now = NowNs();
    if (phase.FirstSendNs == 0)
        phase.FirstSendNs = now;
    char head[96];
    // The line is "4", separator, name, separator, then a body of tag, two-digit index, seq and
    // send time in ns, each number ended by '.', padded with 'x', and a closing separator before
    // CRLF.
    const int headLen = std::snprintf(
        head, sizeof head, "4%c%s%c%c%02d.%llu.%lld.", Sep, sender.Name.c_str(), Sep, phase.Tag,
        sender.Index, static_cast<unsigned long long>(sender.Sent), static_cast<long long>(now));
    // Offset of the tag in the line: the "4", a separator, the name and another separator.
    const size_t bodyStart = 2 + sender.Name.size() + 1;
    const size_t bodyLen = size_t(headLen) - bodyStart;
    sender.Out.append(head, size_t(headLen));
    // Body is a minimum: a header longer than Body is kept whole, not cut.
    if (bodyLen < size_t(FOpt.Body))
        sender.Out.append(size_t(FOpt.Body) - bodyLen, 'x');
    sender.Out.append({Sep, '\r', '\n'});
    ++sender.Sent;
}

bool RelayLoad::Flush(Client &client)
{
    while (client.OutPos < client.Out.size()) {
        const ssize_t sent = ::send(client.Fd, client.Out.data() + client.OutPos,
                                    client.Out.size() - client.OutPos, MSG_NOSIGNAL);
        if (sent > 0) {
            client.OutPos += size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // Socket full: the rest stays in Out and EPOLLOUT is added so Pump calls Flush again once
        // the socket is writable.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!client.WatchingOut) {
                epoll_event ev{};
                ev.events = EPOLLIN | EPOLLOUT;
                ev.data.u32 = uint32_t(client.Index);
                if (::epoll_ctl(FEpoll, EPOLL_CTL_MOD, client.Fd, &ev) != 0)
                    return false;
                client.WatchingOut = true;
            }
            return true;
        }
        // A zero-byte send or any other error reports failure and the caller marks the phase
        // broken.
        return false;
    }
    // The buffer is emptied only when fully sent, so QueueTalk's appends never interleave with a
    // partly sent line.
    client.Out.clear();
    client.OutPos = 0;
    // Dropping EPOLLOUT avoids level-triggered wakeups when nothing is left to send.
    if (client.WatchingOut) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(client.Index);
        ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, client.Fd, &ev);
        client.WatchingOut = false;
    }
    return true;
}

bool RelayLoad::ReadFrom(Client &client, Phase *phase)
{
    for (int round = 0; round < MaxReadsPerWakeup; ++round) {
        const ssize_t got = ::recv(client.Fd, FReadBuffer.data(), ReadChunk, 0);
        if (got > 0)
            client.In.append(FReadBuffer.data(), size_t(got));
        // Zero bytes means the server closed the connection.
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        const int64_t now = NowNs();
        // Kept to tell whether this read delivered anything, which alone moves LastDeliveryNs.
        const uint64_t deliveredBefore = phase ? phase->Result.Delivered : 0;
        if (phase) {
            phase->LastMoveNs = now;
            // Every line in this chunk gets this read time as its latency end point.
            phase->ReadNs = now;
        }
        // Every complete line; the rest waits for the next read.
        while (true) {
            const size_t end = client.In.find("\r\n", client.InPos);
            if (end == std::string::npos)
                break;
            if (phase)
                HandleLine(client, client.In.data() + client.InPos, end - client.InPos, phase);
            client.InPos = end + 2;
        }
        if (phase && phase->Result.Delivered > deliveredBefore)
            phase->LastDeliveryNs = now;
        // The consumed prefix is erased once per read; an incomplete last line stays for the next
        // one.
        client.In.erase(0, client.InPos);
        client.InPos = 0;
        // A short read means the socket is drained; a full chunk tries again, and after
        // MaxReadsPerWakeup rounds level-triggered epoll reports the socket once more.
        if (size_t(got) < ReadChunk)
            return true;
    }
    return true;
}

void RelayLoad::HandleLine(Client &receiver, const char *line, size_t size, Phase *phase)
{
    // Only talk lines, those starting with "4" and the separator, are scored.
    if (size < 2 || line[0] != '4' || line[1] != Sep)
        return; // join notices and user lists
    const char *end = line + size;
    const char *name = line + 2;
    const char *nameEnd = static_cast<const char *>(std::memchr(name, Sep, size_t(end - name)));
    PhaseResult &result = phase->Result;
    // A line without a second separator, shorter than 6 bytes from it on, or not ending in the
    // separator is Bad.
    if (!nameEnd || end - nameEnd < 6 || end[-1] != Sep) {
        ++result.Bad;
        return;
    }
    const char *p = nameEnd + 1;
    if (*p++ != phase->Tag) {
        ++result.Bad; // a straggler of an earlier phase
        return;
    }
    uint64_t sender = 0, seq = 0, sentNs = 0;
    // All three numbers must be present; sender below Clients and seq below PerSender keep the
    // FClients and Seen indexes in range.
    if (!ReadNumber(p, end, '.', sender) || !ReadNumber(p, end, '.', seq) ||
        !ReadNumber(p, end, '.', sentNs) || sender >= uint64_t(phase->Clients) ||
        seq >= phase->PerSender) {
        ++result.Bad;
        return;
    }
    const std::string &senderName = FClients[size_t(sender)].Name;
    // The name field must equal the name the server gave that sender, so a line credited to the
    // wrong sender counts as Bad.
    if (size_t(nameEnd - name) != senderName.size() ||
        std::memcmp(name, senderName.data(), senderName.size()) != 0) {
        ++result.Bad;
        return;
    }
    // Row-major pair index: with 15 clients, sender 2 and receiver 5 give pair 35.
    const size_t pair = size_t(sender) * size_t(phase->Clients) + size_t(receiver.Index);
    uint8_t &seen = phase->Seen[pair * phase->PerSender + seq];
    if (seen) {
        ++result.Bad; // a duplicate
        return;
    }
    seen = 1;
    ++result.Delivered;
    // From the send to the read that brought the line in.
    result.LatencyNs.push_back(phase->ReadNs - int64_t(sentNs));
    int64_t &last = phase->Last[pair];
    // Out of order means a seq below the highest already seen on the same sender-receiver pair;
    // the highest only ever grows.
    if (int64_t(seq) < last)
        ++result.OutOfOrder;
    else
        last = int64_t(seq);
    // An echo of the receiver's own line, which feeds the closed-loop window.
    if (int(sender) == receiver.Index)
        ++receiver.SeenOwn;
}
