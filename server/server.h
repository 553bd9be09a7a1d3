#pragma once

// CServer: the program's IServer. It reads the game count ("-g", 1 to 10) and the sync
// option ("--sync") and runs that many games on consecutive UDP ports from 35272 until
// it is told to stop.

#include "net/server.h"
#include "server/service.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

class CServer : public IServer {
public:
    static constexpr int kMaxGames = 10;
    static constexpr uint16_t kFirstPort = 35272;
    static constexpr int kWaitStepMs = 100;

    // Output goes to `out` and `err` (stdout and stderr by default).
    explicit CServer(std::FILE* out = nullptr, std::FILE* err = nullptr);
    ~CServer() override;

    int Run(int mode, const char* path, int argc, char** argv) override;
    void Stop() override { stop_ = true; }

    // The game count an argument list asks for (1 when it names none).
    static int GameCount(int argc, char** argv);
    static bool SyncOnly(int argc, char** argv);
    // The first port (tests move it off the fixed one); 0 keeps the default.
    void SetFirstPort(uint16_t port) { firstPort_ = port ? port : kFirstPort; }
    bool IsGameRunning(int k) const { return k >= 0 && k < kMaxGames && games_[k].IsRunning(); }
    const OmbrelNET::CNetServer& Game(int k) const { return games_[k]; }

private:
    std::atomic<bool> stop_{false};
    std::FILE* out_;
    std::FILE* err_;
    uint16_t firstPort_ = kFirstPort;
    OmbrelNET::CNetServer games_[kMaxGames];
};
