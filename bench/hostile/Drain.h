// Drain: a thread that reads everything one connection receives as fast as it can and
// only counts it, so that an attacking connection is never a slow reader by accident.
#pragma once

#include "Wire.h"

#include <atomic>
#include <cstdint>
#include <thread>

class Drain
{
public:
    static constexpr size_t BigLine = 512 * 1024;

    Drain();
    Drain(const Drain &) = delete;
    Drain &operator=(const Drain &) = delete;
    ~Drain() { Stop(); }

    // Takes over the connection's reading; already buffered bytes are counted first.
    void Start(wire::Conn &conn);
    void Stop();

    // Lines of at least WideAt bytes are counted in Wide; set before Start.
    size_t WideAt = SIZE_MAX;
    std::atomic<uint64_t> Wide{0};
    std::atomic<uint64_t> Lines{0};
    std::atomic<uint64_t> Big{0};   // lines of at least BigLine bytes
    std::atomic<uint64_t> Talks{0}; // type 4
    std::atomic<uint64_t> Lists{0}; // type 3
    std::atomic<uint64_t> LongestList{0};
    std::atomic<bool> Closed{false}; // the server closed the connection

private:
    void Run(int fd);
    void Count(const char *head, size_t headSize, size_t length);

    wire::LineScanner FScanner;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
