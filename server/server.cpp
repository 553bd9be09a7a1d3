#include "server/server.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

CServer::CServer(std::FILE* out, std::FILE* err)
    : out_(out ? out : stdout), err_(err ? err : stderr) {}

CServer::~CServer() {
    for (OmbrelNET::CNetServer& game : games_)
        game.Stop();
}

int CServer::GameCount(int argc, char** argv) {
    int count = 1;
    for (int i = 0; i + 1 < argc; ++i) {
        if (strcasecmp(argv[i], "-g") != 0) continue;
        // long is 64-bit here: clamp before narrowing.
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        count = static_cast<int>(std::clamp<long>(value, 1, kMaxGames));
    }
    return count;
}

bool CServer::SyncOnly(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (strcasecmp(argv[i], "--sync") == 0) return true;
    return false;
}

int CServer::Run(int, const char*, int argc, char** argv) {
    TSocket::Startup();
    stop_ = false;
    const int count = GameCount(argc, argv);
    const bool streaming = !SyncOnly(argc, argv);

    // Games 1 to n-1 start first, so that game 0's directory names only the games that
    // really run; each one that fails is reported on a line of its own.
    std::vector<std::string> names;
    std::vector<OmbrelNET::CNetServer::tGameEntry> entries;
    names.reserve(kMaxGames);
    for (int k = 1; k < count; ++k) {
        const uint16_t port = static_cast<uint16_t>(firstPort_ + k);
        games_[k].SetStreamingAllowed(streaming);
        if (!games_[k].Start(tSocketAddressInet("0.0.0.0", port), nullptr, 0)) {
            std::fprintf(err_, "Game%d could not be started on port %u\n", k,
                         static_cast<unsigned>(port));
            continue;
        }
        names.push_back("Game" + std::to_string(k));
        entries.push_back({nullptr, port});
    }
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].name = names[i].c_str();

    games_[0].SetStreamingAllowed(streaming);
    if (!games_[0].StartWithEntries(tSocketAddressInet("0.0.0.0", firstPort_), entries.data(),
                                    static_cast<int>(entries.size()))) {
        std::fprintf(err_, "Game0 could not be started on port %u\n",
                     static_cast<unsigned>(firstPort_));
        std::fflush(err_);
        for (OmbrelNET::CNetServer& game : games_)
            game.Stop();
        TSocket::Cleanup();
        ReportStart(false);
        return 1;
    }

    std::fputs("Server is running...\n", out_);
    std::fflush(out_);
    ReportStart(true);
    while (!stop_)
        platform::SleepMs(kWaitStepMs);

    for (OmbrelNET::CNetServer& game : games_)
        game.Stop();
    std::fputs("Server shutdown...\n", out_);
    std::fflush(out_);
    TSocket::Cleanup();
    return 0;
}
