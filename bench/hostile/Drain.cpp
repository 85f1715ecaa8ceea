/*
 * Counts, on a thread of its own, every line one connection receives. Start feeds the bytes the
 * connection had already buffered to the line scanner, then starts a thread that keeps receiving
 * and feeding it. The scanner's callback, Count, adds line sizes and types to atomic counters that
 * other threads can read. Stop joins that thread.
 */
#include "Drain.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

Drain::Drain()
    : FScanner([this](const char *head, size_t headSize, size_t length) {
          Count(head, headSize, length);
      })
{
}

void Drain::Start(wire::Conn &conn)
{
    // Stop comes first so a second Start never assigns to a joinable std::thread, which would
    // terminate the program.
    Stop();
    FStop = false;
    const std::string buffered = conn.TakeBuffered();
    // Buffered bytes are fed before the thread exists, so they are scanned first, in stream order,
    // and the scanner is only ever used by one thread at a time.
    FScanner.Feed(buffered.data(), buffered.size());
    FThread = std::thread([this, fd = conn.Fd()] { Run(fd); });
}

void Drain::Stop()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

void Drain::Count(const char *head, size_t headSize, size_t length)
{
    ++Lines;
    if (length >= BigLine)
        ++Big;
    if (length >= WideAt)
        ++Wide;
    // head[0] is the type digit and head[1] must be the separator; a line shorter than 2 bytes
    // only counts in Lines and maybe Big or Wide.
    if (headSize >= 2 && head[1] == wire::Sep) {
        if (head[0] == '4')
            ++Talks;
        else if (head[0] == '3') {
            ++Lists;
            if (length > LongestList)
                LongestList = length;
        }
    }
}

void Drain::Run(int fd)
{
    std::vector<char> buf(256 * 1024);
    while (!FStop && fd >= 0) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            FScanner.Feed(buf.data(), size_t(n));
            continue;
        }
        // recv returns 0 on an orderly close; the three errno values only mean no data on the
        // non-blocking socket, so poll waits up to 100 ms and FStop is checked at least that
        // often.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Closed = true;
            return;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
}
