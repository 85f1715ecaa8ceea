/*
 * Implements the client side of the line protocol: clock helpers, builders for hello and talk
 * lines, the line scanner and the loopback connection. Open leaves the socket non-blocking, so
 * SendAll and ReadLine loop on send or recv and wait in poll until their deadline. ReadLine keeps
 * partly read data in FIn; Register reads through it for the join notice and the user list, and
 * TakeBuffered hands what is left to whoever reads the socket next.
 */
#include "Wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace wire {

namespace {
const std::string JoinedText = " hat den Chat betreten.";

int RemainingMs(int64_t deadlineNs)
{
    const int64_t left = deadlineNs - NowNs();
    // The remaining time is rounded up by one ms so poll never wakes just before the deadline, and
    // capped at 1000 ms; for example, 2.5 ms left gives 3, and none left gives 0.
    return left <= 0 ? 0 : int(std::min<int64_t>(left / 1000000 + 1, 1000));
}
} // namespace

int64_t NowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock is unaffected by wall-clock changes, so differences between readings
    // stay valid.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Hello(const std::string &name)
{
    return '1' + std::string(1, Sep) + name + Sep + "\r\n";
}

std::string Talk(const std::string &sender, const std::string &body)
{
    return '4' + std::string(1, Sep) + sender + Sep + body + Sep + "\r\n";
}

void LineScanner::Feed(const char *data, size_t size)
{
    const char *end = data + size;
    while (data < end) {
        // FHead and FLength carry over between calls, so a line split across Feed calls is still
        // reported once.
        const char *nl = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
        const char *stop = nl ? nl : end;
        const size_t chunk = size_t(stop - data);
        // Only the first Keep bytes are stored, while FLength counts them all.
        if (FHead.size() < Keep)
            FHead.append(data, std::min(chunk, Keep - FHead.size()));
        FLength += chunk;
        if (!nl)
            return;
        // Only CR LF ends a line; the CR is not part of it.
        size_t length = FLength;
        // A line held whole in FHead loses its trailing CR from both head and length; for a longer
        // line the last byte is beyond the head and is dropped from the length, for example 300
        // bytes counted gives 299.
        if (length > 0 && length <= FHead.size() && FHead[length - 1] == '\r')
            FHead.resize(--length);
        else if (length > FHead.size())
            --length;
        // headSize can be smaller than length; callers compare the two to tell whether the head is
        // the whole line.
        FHandler(FHead.data(), FHead.size(), length);
        FHead.clear();
        FLength = 0;
        data = nl + 1;
    }
}

bool Conn::Open(int rcvBuf)
{
    Close();
    // With SOCK_CLOEXEC, a program exec'd by this process does not inherit the socket.
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        return false;
    if (rcvBuf > 0)
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(Port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect runs while the socket is still blocking, so it waits for the handshake with no
    // deadline; O_NONBLOCK is set only afterwards.
    if (::connect(FFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        Close();
        return false;
    }
    const int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
    return true;
}

void Conn::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    // Clearing FIn keeps bytes from an old connection from reaching the next one.
    FIn.clear();
}

std::string Conn::TakeBuffered()
{
    std::string rest;
    rest.swap(FIn);
    return rest;
}

uint16_t Conn::LocalPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Gives 0 when the connection is closed or getsockname fails.
    if (FFd < 0 || ::getsockname(FFd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool Conn::SendAll(const char *data, size_t size, int64_t deadlineNs)
{
    while (size > 0 && FFd >= 0) {
        // The socket is non-blocking, so a full send buffer gives EAGAIN and the loop waits in
        // poll for POLLOUT.
        const ssize_t n = ::send(FFd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (NowNs() >= deadlineNs)
            return false;
        pollfd p{FFd, POLLOUT, 0};
        ::poll(&p, 1, RemainingMs(deadlineNs));
    }
    // This is false when the connection was closed before every byte was sent.
    return size == 0;
}

bool Conn::ReadLine(std::string &line, int64_t deadlineNs)
{
    size_t from = 0; // a user list can be megabytes: search each byte once
    while (FFd >= 0) {
        const size_t end = FIn.find("\r\n", from);
        if (end != std::string::npos) {
            line.assign(FIn, 0, end);
            FIn.erase(0, end + 2);
            return true;
        }
        // The search resumes at the last byte, because a CR there may be joined by an LF in the
        // next chunk.
        from = FIn.empty() ? 0 : FIn.size() - 1;
        char buf[65536];
        const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n > 0) {
            FIn.append(buf, size_t(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (NowNs() >= deadlineNs)
            return false;
        pollfd p{FFd, POLLIN, 0};
        ::poll(&p, 1, RemainingMs(deadlineNs));
    }
    return false;
}

std::string Conn::Register(const std::string &name, int timeoutMs)
{
    // The deadline covers the hello and every read after it.
    const int64_t deadline = InMs(timeoutMs);
    if (!SendAll(Hello(name), deadline))
        return {};
    // Our own join notice comes before the user list and carries the name given to us.
    std::string registered, line;
    while (ReadLine(line, deadline)) {
        // Only the first join notice that starts with the requested name counts; the registered
        // name is the text before JoinedText, which may be longer than the name asked for.
        if (line.size() > 2 && line[0] == '2' && line[1] == Sep && registered.empty()) {
            const size_t end = line.find(JoinedText, 2);
            if (end != std::string::npos && line.compare(2, name.size(), name) == 0)
                registered = line.substr(2, end - 2);
        } else if (line.size() > 1 && line[0] == '3' && line[1] == Sep && !registered.empty()) {
            return registered;
        }
    }
    return {};
}

} // namespace wire
