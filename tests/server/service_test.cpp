#include "server/main_entry.h"
#include "server/server.h"
#include "server/service.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Calls = std::vector<std::vector<std::string>>;

class CFakeRunner : public ICommandRunner {
public:
    int Run(const std::vector<std::string>& arguments) override {
        calls.push_back(arguments);
        return exitCode;
    }
    Calls calls;
    int exitCode = 0;
};

class ServiceUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(units.Ok());
        folder = units.Path();
        TService::SetUnitDirectory(folder.c_str());
        TService::SetRunner(&runner);
    }
    void TearDown() override {
        TService::SetUnitDirectory(nullptr);
        TService::SetRunner(nullptr);
    }
    std::string UnitFile() const {
        std::ifstream file(folder + "/Ombrel-Server.service");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TTempFolder units;
    std::string folder;
    CFakeRunner runner;
};

TEST_F(ServiceUnit, UnitFileText) {
    EXPECT_EQ(TService::UnitText("/opt/ombrel/Ombrel-Server"),
              "[Unit]\n"
              "Description=Ombrel Emulator Network Server\n"
              "After=network.target\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"/opt/ombrel/Ombrel-Server\"\n"
              "Restart=on-failure\n"
              "DynamicUser=yes\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

// systemd expands "%" specifiers in ExecStart's command and takes "$" there as it is;
// it refuses a command with a quote or a backslash, and a line break would start a
// directive of the path's choosing: such paths are refused, with nothing written.
TEST_F(ServiceUnit, ProgramPathIsQuotedForSystemdOrRefused) {
    EXPECT_NE(TService::UnitText("/opt/50% off/Ombrel-Server")
                  .find("\nExecStart=\"/opt/50%% off/Ombrel-Server\"\n"),
              std::string::npos);
    EXPECT_NE(TService::UnitText("/opt/$HOME/Ombrel-Server")
                  .find("\nExecStart=\"/opt/$HOME/Ombrel-Server\"\n"),
              std::string::npos);
    for (const char* path : {"/opt/x\nExecStartPre=/bin/false\n/Ombrel-Server",
                             "/opt/a \"b\"/Ombrel-Server", "/opt/back\\slash/Ombrel-Server"}) {
        EXPECT_FALSE(TService::Install(path)) << path;
        EXPECT_EQ(access((folder + "/Ombrel-Server.service").c_str(), F_OK), -1) << path;
    }
    EXPECT_TRUE(runner.calls.empty());
}

TEST_F(ServiceUnit, InstallWritesTheUnitOnceAndEnablesIt) {
    ASSERT_TRUE(TService::Install("/usr/bin/Ombrel-Server"));
    EXPECT_EQ(UnitFile(), TService::UnitText("/usr/bin/Ombrel-Server"));
    struct stat info {};
    ASSERT_EQ(stat((folder + "/Ombrel-Server.service").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(runner.calls, (Calls{{"systemctl", "daemon-reload"},
                                   {"systemctl", "enable", "Ombrel-Server.service"}}));
    // Installed already: false, and nothing changes.
    runner.calls.clear();
    EXPECT_FALSE(TService::Install("/elsewhere/Ombrel-Server"));
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_EQ(UnitFile(), TService::UnitText("/usr/bin/Ombrel-Server"));
}

TEST_F(ServiceUnit, StartStopAndUninstallCallSystemctl) {
    ASSERT_TRUE(TService::Install("/usr/bin/Ombrel-Server"));
    runner.calls.clear();
    EXPECT_TRUE(TService::StartInstalled());
    EXPECT_TRUE(TService::StopInstalled());
    runner.exitCode = 5;
    EXPECT_FALSE(TService::StartInstalled());
    EXPECT_FALSE(TService::StopInstalled());
    runner.exitCode = 0;
    EXPECT_TRUE(TService::Uninstall());
    EXPECT_EQ(runner.calls, (Calls{{"systemctl", "start", "Ombrel-Server.service"},
                                   {"systemctl", "stop", "Ombrel-Server.service"},
                                   {"systemctl", "start", "Ombrel-Server.service"},
                                   {"systemctl", "stop", "Ombrel-Server.service"},
                                   {"systemctl", "stop", "Ombrel-Server.service"},
                                   {"systemctl", "disable", "Ombrel-Server.service"},
                                   {"systemctl", "daemon-reload"}}));
    EXPECT_EQ(access((folder + "/Ombrel-Server.service").c_str(), F_OK), -1);
    // Nothing left to remove.
    EXPECT_FALSE(TService::Uninstall());
}

TEST_F(ServiceUnit, RegisterOptionStartsAnInstalledServiceAndReportsZeroOnSuccess) {
    // Exit code 0 when the start worked, 1 (and a line on stderr) when it did not.
    char program[] = "Ombrel-Server";
    char option[] = "--register-service";
    char* argv[] = {program, option, nullptr};
    EXPECT_EQ(ServerMain(2, argv), 0);
    const Calls first = runner.calls;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(),
              (std::vector<std::string>{"systemctl", "start", "Ombrel-Server.service"}));
    runner.calls.clear();
    EXPECT_EQ(ServerMain(2, argv), 0); // installed already: still started
    EXPECT_EQ(runner.calls, (Calls{{"systemctl", "start", "Ombrel-Server.service"}}));
    runner.exitCode = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ServerMain(2, argv), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ombrel-Server: --register-service failed for Ombrel-Server.service\n");
    char unregister[] = "--unregister-service";
    char* argv2[] = {program, unregister, nullptr};
    runner.exitCode = 0;
    EXPECT_EQ(ServerMain(2, argv2), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ServerMain(2, argv2), 1); // nothing left to remove
    testing::internal::GetCapturedStderr();
}

TEST_F(ServiceUnit, StartAndStopOptionsAnswerZeroOnSuccessAndOneOnFailure) {
    char program[] = "Ombrel-Server";
    for (const char* name : {"--start-service", "--stop-service"}) {
        for (const int systemctl : {0, 1, 5}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(systemctl));
            std::string option = name;
            char* argv[] = {program, option.data(), nullptr};
            runner.exitCode = systemctl;
            testing::internal::CaptureStderr();
            EXPECT_EQ(ServerMain(2, argv), systemctl == 0 ? 0 : 1);
            EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), systemctl == 0);
        }
    }
}

// A server that runs until it is told to stop.
class CWaitingServer : public IServer {
public:
    explicit CWaitingServer(std::atomic<int>* released) : released_(released) {}
    int Run(int mode, const char*, int, char**) override {
        modeSeen = mode;
        running = true;
        // Process-directed, as from kill(1): the signal thread takes it.
        if (raiseSignal) kill(getpid(), raiseSignal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return stop ? 7 : -7;
    }
    void Stop() override { stop = true; }
    void Release() override {
        ++*released_;
        delete this;
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<int> modeSeen{-1};
    int raiseSignal = 0;

private:
    std::atomic<int>* released_;
};

TEST(Service, ConsoleModeStopsOnASignalTakenOffTheSignalThread) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::atomic<int> released{0};
        {
            auto* server = new CWaitingServer(&released);
            server->raiseSignal = sig;
            TService service(server);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(service.Start(kRunConsole, 0, nullptr), 7);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            EXPECT_EQ(server->modeSeen, kRunConsole);
            EXPECT_EQ(TService::LiveCount(), 0);
        }
        EXPECT_EQ(released, 1);
    }
}

TEST(Service, ThreadModeRunsInTheBackgroundUntilStopped) {
    std::atomic<int> released{0};
    {
        auto* server = new CWaitingServer(&released);
        TService service(server);
        EXPECT_EQ(service.Start(kRunThread, 0, nullptr), 0);
        for (int i = 0; i < 200 && !server->running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(server->running);
        EXPECT_EQ(server->modeSeen, kRunThread);
        EXPECT_EQ(TService::LiveCount(), 1);
        // A second start while running is refused.
        EXPECT_EQ(service.Start(kRunThread, 0, nullptr), -1);
        service.Stop(3000);
        EXPECT_TRUE(server->stop);
        for (int i = 0; i < 200 && TService::LiveCount() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(TService::LiveCount(), 0);
    }
    EXPECT_EQ(released, 1);
    TService none(nullptr);
    EXPECT_EQ(none.Start(kRunConsole, 0, nullptr), -1);
}

TEST(ServerOptions, GameCountAndSync) {
    const struct {
        std::vector<std::string> args;
        int count;
        bool sync;
    } cases[] = {
        {{}, 1, false},
        {{"-g", "3"}, 3, false},
        {{"-g", "0"}, 1, false},
        {{"-g", "50"}, 10, false},
        {{"-g"}, 1, false},
        {{"--SYNC", "-g", "2"}, 2, true},
        {{"-g", "4294967298"}, 10, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> copy = c.args;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(CServer::GameCount(static_cast<int>(copy.size()), argv.data()), c.count);
        EXPECT_EQ(CServer::SyncOnly(static_cast<int>(copy.size()), argv.data()), c.sync);
    }
}

std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(ServerRun, AGameThatCannotStartIsReportedAndLeftOutOfTheDirectory) {
    // Port 35273 held by someone else: game 1 fails, games 0 and 2 run.
    TSocket blocker;
    ASSERT_TRUE(blocker.CreateUdp(AF_INET));
    if (!blocker.Bind(tSocketAddressInet("0.0.0.0", 35273)))
        GTEST_SKIP() << "port 35273 is in use on this machine";
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    CServer server(out, err);
    char g[] = "-g", three[] = "3";
    char* argv[] = {g, three, nullptr};
    int result = -1;
    std::thread runner([&] { result = server.Run(kRunConsole, "", 2, argv); });
    for (int i = 0; i < 300 && !server.IsGameRunning(0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(server.IsGameRunning(0));
    EXPECT_FALSE(server.IsGameRunning(1));
    EXPECT_TRUE(server.IsGameRunning(2));
    // The directory is fixed before the game's thread starts.
    ASSERT_EQ(server.Game(0).DirectoryCount(), 2);
    const uint8_t* entry = server.Game(0).DirectoryEntry(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 3), NetGet16(entry, 1)),
              "Game2:35274");
    server.Stop();
    runner.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadAll(err), "Game1 could not be started on port 35273\n");
    EXPECT_EQ(ReadAll(out), "Server is running...\nServer shutdown...\n");
    std::fclose(out);
    std::fclose(err);
}

TEST(ServerRun, TheStartIsReportedOnceGameZeroRunsOrCannot) {
    // Game 0's port taken: the start fails, and says so before Run returns.
    TSocket blocker;
    ASSERT_TRUE(blocker.CreateUdp(AF_INET));
    if (!blocker.Bind(tSocketAddressInet("0.0.0.0", 35279)))
        GTEST_SKIP() << "port 35279 is in use on this machine";
    for (const bool free : {false, true}) {
        SCOPED_TRACE(free);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        CServer server(out, err);
        server.SetFirstPort(free ? 35278 : 35279);
        std::vector<bool> reports;
        std::atomic<bool> reported{false};
        server.SetStartReport([&](bool started) {
            reports.push_back(started);
            // Reported once the games run: nothing is reported before that.
            EXPECT_EQ(server.IsGameRunning(0), started);
            reported = true;
        });
        char* argv[] = {nullptr};
        int result = -1;
        std::thread runner([&] { result = server.Run(kRunConsole, "", 0, argv); });
        for (int i = 0; i < 300 && !reported; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.Stop();
        runner.join();
        EXPECT_EQ(reports, std::vector<bool>{free});
        EXPECT_EQ(result, free ? 0 : 1);
        std::fclose(out);
        std::fclose(err);
    }
}

} // namespace
