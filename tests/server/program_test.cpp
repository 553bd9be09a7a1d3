// Ombrel-Server as a process on the loopback address. These tests use the fixed game
// ports from 35272 and run one at a time, under a CTest resource lock and the
// machine-wide port lock (port_lock_environment.cpp).

#include "net/packet.h"
#include "net/socket.h"
#include "ombrel_version.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kPort = 35272;

// One started Ombrel-Server with its standard output on a pipe.
class CProcess {
public:
    explicit CProcess(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> all = {OMBREL_SERVER_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "NEW_PROCESS_CALLED=", 19) != 0 &&
                std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0)
                env.push_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~CProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Reads output until it holds `text` or the time is up.
    bool WaitForOutput(const std::string& text, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (output_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof(buffer));
            if (n <= 0) return output_.find(text) != std::string::npos;
            output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // The exit code, or -1 when the process did not end in time (or was killed).
    int WaitExit(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                ReadRest();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }
    const std::string& Output() const { return output_; }

private:
    void ReadRest() {
        char buffer[4096];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) return;
            const ssize_t n = read(out_, buffer, sizeof(buffer));
            if (n <= 0) return;
            output_.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string output_;
};

// Sends a directory query to the port and collects the texts of the answers.
std::vector<std::string> QueryDirectory(uint16_t port, int expected, int ms = 2000) {
    TSocket s;
    std::vector<std::string> texts;
    if (!s.CreateUdp(AF_INET)) return texts;
    uint8_t query[256] = {kMsgDirectory};
    TNetPacket p;
    p.AddMessage(query);
    p.SealUnsequenced();
    const tSocketAddressInet target("127.0.0.1", port);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    auto lastQuery = Clock::now() - std::chrono::seconds(1);
    while (static_cast<int>(texts.size()) < expected && Clock::now() < end) {
        // Answers are rate-limited per address: ask again only after a while.
        if (texts.empty() && Clock::now() - lastQuery > std::chrono::milliseconds(600)) {
            s.SendTo(p.Bytes(), p.TotalLength(), target);
            lastQuery = Clock::now();
        }
        if (s.Poll(kPollRead, 0, 100000) <= 0) continue;
        uint8_t buffer[2048];
        const int n = s.RecvFrom(buffer, sizeof(buffer), nullptr);
        TNetPacket answer;
        if (n <= 0 || !answer.Parse(buffer, n)) continue;
        for (int i = 0; i < answer.Count(); ++i) {
            const uint8_t* m = answer.Message(i);
            if (m[0] == kMsgDirectory)
                texts.emplace_back(reinterpret_cast<const char*>(m + 3), NetGet16(m, 1));
        }
    }
    return texts;
}

// True when this process can bind the UDP port itself (no server holds it).
bool PortIsFree(uint16_t port) {
    TSocket s;
    return s.CreateUdp(AF_INET) && s.Bind(tSocketAddressInet("0.0.0.0", port));
}

std::string HostName() {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    return std::string(host).substr(0, 12);
}

class ServerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PortIsFree(kPort)) GTEST_SKIP() << "port " << kPort << " is in use on this machine";
    }
};

TEST_F(ServerProgram, HelpPrintsTheUsageAndStartsNothing) {
    const std::string expected = "\nOmbrel-Server [options] [-g gameCount]\n\n"
                                 "  -h .................... help\n"
                                 "  -c .................... start console\n"
                                 "  -d .................... start daemon process\n"
                                 "  --sync ................ start server in synchronize mode only\n"
                                 "Service:\n"
                                 "  --register-service .... register service\n"
                                 "  --unregister-service .. unregister service\n"
                                 "  --start-service ....... start service\n"
                                 "  --stop-service ........ stop service\n\n"
                                 "Version: " OMBREL_VERSION_TEXT "\n\n";
    for (const char* option : {"-h", "--help", "-H"}) {
        SCOPED_TRACE(option);
        CProcess p({option});
        ASSERT_TRUE(p.Started());
        EXPECT_EQ(p.WaitExit(3000), 0);
        EXPECT_EQ(p.Output(), expected);
        EXPECT_TRUE(PortIsFree(kPort));
    }
}

// A mistyped option is named on stderr (the server still starts, as before); the words
// the games read are not. Help ends each run before anything is started.
TEST(ServerCommandLine, AMistypedOptionIsNamedOnStderr) {
    const struct {
        const char* arguments;
        const char* err;
    } cases[] = {
        {"--bogus -h", "Ombrel-Server: unknown option --bogus; ignored\n"},
        {"-x -cc -h",
         "Ombrel-Server: unknown option -x; ignored\nOmbrel-Server: unknown option -cc; ignored\n"},
        {"-g 3 --sync -c -d -h", ""},
        {"-G abc --SYNC -h", ""},
    };
    const std::string errFile = ::testing::TempDir() + "server_options_err.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string command = std::string("'") + OMBREL_SERVER_BINARY + "' " + c.arguments +
                                    " >/dev/null 2>'" + errFile + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(errFile);
        std::stringstream err;
        err << in.rdbuf();
        EXPECT_EQ(err.str(), c.err);
    }
    std::remove(errFile.c_str());
}

TEST_F(ServerProgram, ThreeGamesRunOnConsecutivePortsAndSigintShutsDown) {
    CProcess p({"-c", "-g", "3"});
    ASSERT_TRUE(p.WaitForOutput("Server is running...\n", 3000)) << p.Output();
    const std::vector<std::string> dir = QueryDirectory(kPort, 3);
    ASSERT_EQ(dir.size(), 3u);
    EXPECT_EQ(dir[0], HostName() + ":35272");
    EXPECT_EQ(dir[1], "Game1:35273");
    EXPECT_EQ(dir[2], "Game2:35274");
    EXPECT_EQ(QueryDirectory(35273, 1).size(), 1u);
    EXPECT_EQ(QueryDirectory(35274, 1).size(), 1u);
    EXPECT_TRUE(PortIsFree(35275));

    const auto start = Clock::now();
    p.Signal(SIGINT);
    EXPECT_EQ(p.WaitExit(3500), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3500));
    EXPECT_EQ(p.Output(), "Server is running...\nServer shutdown...\n");
    EXPECT_TRUE(PortIsFree(kPort));
}

TEST_F(ServerProgram, GameCountIsClampedFromOneToTen) {
    const struct {
        const char* count;
        int games;
    } cases[] = {{"0", 1}, {"-4", 1}, {"x", 1}, {"50", 10}, {"99999999999", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        CProcess p({"-g", c.count});
        ASSERT_TRUE(p.WaitForOutput("Server is running...\n", 3000)) << p.Output();
        EXPECT_FALSE(PortIsFree(static_cast<uint16_t>(kPort + c.games - 1)));
        EXPECT_TRUE(PortIsFree(static_cast<uint16_t>(kPort + c.games)));
        p.Signal(SIGTERM);
        EXPECT_EQ(p.WaitExit(3500), 0);
    }
    // "-g" as the last argument is ignored.
    CProcess p({"-g"});
    ASSERT_TRUE(p.WaitForOutput("Server is running...\n", 3000));
    EXPECT_TRUE(PortIsFree(kPort + 1));
    p.Signal(SIGHUP);
    EXPECT_EQ(p.WaitExit(3500), 0);
}

TEST_F(ServerProgram, SecondInstanceOnThePortExitsWithOne) {
    CProcess first({});
    ASSERT_TRUE(first.WaitForOutput("Server is running...\n", 3000));
    CProcess second({"-c"});
    EXPECT_EQ(second.WaitExit(3000), 1);
    EXPECT_EQ(second.Output().find("Server is running"), std::string::npos);
    // The first one still serves.
    EXPECT_EQ(QueryDirectory(kPort, 1).size(), 1u);
    first.Signal(SIGINT);
    EXPECT_EQ(first.WaitExit(3500), 0);
}

TEST_F(ServerProgram, SyncOptionTurnsTheJoinReplyToActivity) {
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        CProcess p(sync ? std::vector<std::string>{"--sync"} : std::vector<std::string>{});
        ASSERT_TRUE(p.WaitForOutput("Server is running...\n", 3000));
        TSocket s;
        ASSERT_TRUE(s.CreateUdp(AF_INET));
        uint8_t join[13] = {kMsgJoin, 1, 0xFF, kJoinFlagStreaming, 0, 'S'};
        TNetPacket packet;
        packet.AddMessage(join);
        packet.SealUnsequenced();
        s.SendTo(packet.Bytes(), packet.TotalLength(), tSocketAddressInet("127.0.0.1", kPort));
        uint8_t reply = 0;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (reply == 0 && Clock::now() < end) {
            if (s.Poll(kPollRead, 0, 100000) <= 0) continue;
            uint8_t buffer[2048];
            const int n = s.RecvFrom(buffer, sizeof(buffer), nullptr);
            TNetPacket answer;
            if (n > 0 && answer.Parse(buffer, n) && answer.Sequence() == 0)
                reply = answer.Message(0)[0];
        }
        EXPECT_EQ(reply, sync ? kMsgActivity : kMsgJoin);
        p.Signal(SIGINT);
        EXPECT_EQ(p.WaitExit(3500), 0);
    }
}

// The pid of the process whose environment holds `marker`, or -1.
pid_t FindProcessWithMarker(const std::string& marker, pid_t except) {
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == except || pid == getpid()) continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string env = text.str();
        if (env.find(marker) != std::string::npos &&
            env.find("NEW_PROCESS_CALLED=TRUE") != std::string::npos) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

TEST_F(ServerProgram, DaemonReturnsAtOnceAndItsCopyServesUntilSigterm) {
    const std::string marker = "OMBREL_TEST_MARKER=" + std::to_string(getpid()) + "-" +
                               std::to_string(Clock::now().time_since_epoch().count());
    CProcess launcher({"-d", "-g", "2"}, {marker});
    const auto start = Clock::now();
    EXPECT_EQ(launcher.WaitExit(2000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(launcher.Output(), "");

    const std::vector<std::string> dir = QueryDirectory(kPort, 2, 5000);
    pid_t daemon = -1;
    for (int i = 0; i < 50 && daemon < 0; ++i) {
        daemon = FindProcessWithMarker(marker, launcher.Pid());
        if (daemon < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(daemon, 0) << "the background copy was not found";
    // Whatever fails below, the copy does not outlive the test.
    // (Only while it still carries the marker: a pid may be reused once it is gone.)
    struct tReaper {
        std::string marker;
        pid_t launcher;
        ~tReaper() {
            const pid_t pid = FindProcessWithMarker(marker, launcher);
            if (pid > 0) kill(pid, SIGKILL);
        }
    } reaper{marker, launcher.Pid()};
    ASSERT_EQ(dir.size(), 2u);
    EXPECT_EQ(dir[1], "Game1:35273");
    // A new session of its own: detached from the test's terminal and process group.
    EXPECT_EQ(getsid(daemon), daemon);

    kill(daemon, SIGTERM);
    bool gone = false;
    for (int i = 0; i < 350 && !gone; ++i) {
        gone = kill(daemon, 0) != 0 || FindProcessWithMarker(marker, launcher.Pid()) < 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    for (int i = 0; i < 100 && !PortIsFree(kPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(PortIsFree(kPort));
}

} // namespace
