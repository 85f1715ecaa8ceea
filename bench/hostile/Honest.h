// Honest: three well-behaved chat clients that keep talking while an attack runs. Each
// sends a short talk line stamped with its send time every period and reads everything on
// its own thread as fast as it can; for the honest lines it measures the delay and checks
// that none is lost or comes out of order, and notices when the server drops it.
#pragma once

#include "Wire.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct HonestStats
{
    std::vector<int64_t> LatencyNs;
    // Age of the oldest honest line still undelivered at the end: a lower bound of its
    // latency, so a server stuck for good does not look fast.
    int64_t MissingAgeNs = 0;
    uint64_t Lost = 0;       // sent, and never seen by a reader that stayed connected
    uint64_t OutOfOrder = 0; // seen after a later line of the same sender
    uint64_t Bad = 0;        // relayed under another name, or unreadable
    uint64_t Unsent = 0;     // the server took them in too late to be sent at all
    int Disconnects = 0;
};

class Honest
{
public:
    static constexpr int Count = 3;

    explicit Honest(int periodMs = 10);
    Honest(const Honest &) = delete;
    Honest &operator=(const Honest &) = delete;
    ~Honest();

    // Connects and registers the clients, then starts reading and talking; empty on
    // success, else the reason.
    std::string Start();
    // While paused no new lines are made; reading goes on.
    void Pause(bool paused) { FPaused = paused; }
    // Stops talking and waits until each line sent reached every connected reader.
    bool StopAndSettle(int timeoutMs);
    HonestStats Finish();
    // The fewest lines of at least Drain::BigLine bytes any connected reader has seen.
    uint64_t MinBig() const;

private:
    struct Client;

    void SendLoop();
    void ReadLoop(Client &client);
    void HandleLine(Client &client, const char *head, size_t headSize, size_t length);

    int FPeriodMs;
    std::array<std::unique_ptr<Client>, Count> FClients;
    std::thread FSender;
    std::atomic<bool> FStopSending{false};
    std::atomic<bool> FStopReading{false};
    std::atomic<bool> FPaused{false};
    int FFlushMs = 5000; // how long a stopped sender still tries to get its lines out
};
