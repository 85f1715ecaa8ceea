// RelayLoad: the clients of the relay benchmark. Connects them one at a time to a chat
// server on loopback, registers each, then drives a phase of talk lines and checks every
// delivery at every client: from whom, which one, in what order, how late.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PhaseResult
{
    std::string Status = "ok"; // ok, timeout, stall, disconnected
    uint64_t Sent = 0;
    uint64_t Expected = 0;  // Sent x clients: the server echoes to the sender too
    uint64_t Delivered = 0; // distinct deliveries
    uint64_t Lost = 0;
    uint64_t OutOfOrder = 0;
    uint64_t Bad = 0; // duplicates, wrong sender field, unreadable talk lines
    double WallS = 0; // first send to last delivery
    std::vector<int64_t> LatencyNs;
};

class RelayLoad
{
public:
    struct Options
    {
        uint16_t Port = 3000;
        int Clients = 15;
        int Body = 80;
        int Window = 64;
        double TimeoutS = 30; // sending stops then; 5 s more for what is in flight
        double StallS = 10;   // nothing moved for this long ends the phase
    };

    explicit RelayLoad(const Options &options);
    RelayLoad(const RelayLoad &) = delete;
    RelayLoad &operator=(const RelayLoad &) = delete;
    ~RelayLoad();

    // Connects and registers the clients one by one; empty on success, else the reason.
    std::string Connect();
    // Closed loop: every client sends its share of total as fast as its window allows.
    PhaseResult RunClosedLoop(uint64_t total);
    // Open loop: total messages at a fixed overall rate, senders taking turns.
    PhaseResult RunOpenLoop(uint64_t total, double perSecond);
    // Reads and drops whatever arrives until nothing has come for quietMs.
    void Drain(int quietMs);

private:
    struct Client;
    struct Phase;

    PhaseResult Run(uint64_t total, double perSecond);
    bool Pump(Phase &phase, int timeoutMs);
    bool ReadFrom(Client &client, Phase *phase);
    void HandleLine(Client &receiver, const char *line, size_t size, Phase *phase);
    void QueueTalk(Client &sender, Phase &phase);
    bool Flush(Client &client);
    bool ReadLineFrom(Client &client, std::string &line, int timeoutMs);

    Options FOpt;
    int FEpoll = -1;
    std::vector<Client> FClients;
    char FTag = 'a'; // tells the phases' lines apart
    std::vector<char> FReadBuffer; // every read lands here first, then only what came is kept
};
