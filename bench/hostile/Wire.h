// Wire: the client side of the chat protocol for the hostile-load benchmark. A loopback
// connection whose every wait has a deadline, and a scanner that cuts a byte stream into
// lines while holding only the start of each, so that multi-megabyte lines cost no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace wire {

constexpr char Sep = '\x01';
constexpr uint16_t Port = 3000;
constexpr size_t MaxLine = 1048576; // the server's limit, CR LF included here

int64_t NowNs();
void SleepMs(int ms);
inline int64_t InMs(int ms)
{
    return NowNs() + int64_t(ms) * 1000000;
}

std::string Hello(const std::string &name);
std::string Talk(const std::string &sender, const std::string &body);

// Calls back once per line with its first bytes (at most Keep) and its full length.
class LineScanner
{
public:
    static constexpr size_t Keep = 256;
    using Handler = std::function<void(const char *head, size_t headSize, size_t length)>;

    explicit LineScanner(Handler handler) : FHandler(std::move(handler)) {}
    void Feed(const char *data, size_t size);

private:
    Handler FHandler;
    std::string FHead;
    size_t FLength = 0;
};

class Conn
{
public:
    Conn() = default;
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    ~Conn() { Close(); }

    // Connects to 127.0.0.1:Port; rcvBuf > 0 shrinks the receive buffer first.
    bool Open(int rcvBuf = 0);
    void Close();
    int Fd() const { return FFd; }
    uint16_t LocalPort() const;

    // Writes every byte unless the deadline passes or the connection fails.
    bool SendAll(const char *data, size_t size, int64_t deadlineNs);
    bool SendAll(const std::string &data, int64_t deadlineNs)
    {
        return SendAll(data.data(), data.size(), deadlineNs);
    }
    // Sends a hello and reads up to the user list that answers it; the name the server
    // registered (taken from the join notice), empty on failure or timeout.
    std::string Register(const std::string &name, int timeoutMs);
    // What Register read past the user list, for the reader that takes over the socket.
    std::string TakeBuffered();

private:
    bool ReadLine(std::string &line, int64_t deadlineNs);

    int FFd = -1;
    std::string FIn;
};

} // namespace wire
