// Ombrel-Server run as a process, as a user or a script runs it: one table of command
// lines and what each must answer. The cases use the fixed game port 35272 and run
// one at a time, under a CTest resource lock and the machine-wide port lock.

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_run.h"
#include "tests/util/port_lock.h"

namespace {

namespace fs = std::filesystem;
constexpr uint16_t kPort = 35272;

// A UDP socket bound to the game port, as another server would hold it.
class TPortHolder {
public:
    TPortHolder() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TPortHolder() {
        if (fd_ >= 0) close(fd_);
    }
    bool Bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// The pids of the processes whose environment holds the marker.
std::vector<pid_t> ProcessesWithMarker(const std::string& marker) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().find(marker) != std::string::npos) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// A folder holding a stand-in systemctl that ends with the given code.
std::string FakeSystemctl(int exitCode) {
    const std::string folder = ::testing::TempDir() + "ombrel_e2e_systemctl_" +
                               std::to_string(getpid()) + "_" + std::to_string(exitCode);
    fs::create_directories(folder);
    const std::string path = folder + "/systemctl";
    std::ofstream(path) << "#!/bin/sh\nexit " << exitCode << "\n";
    chmod(path.c_str(), 0755);
    return folder;
}

struct tServerCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> err;
    // The game port held by someone else while it runs.
    bool portTaken = false;
    // -1: the real PATH; else a stand-in systemctl ending with this code (-2: none).
    int systemctl = -1;
    // A background copy is expected to keep running (and is stopped afterwards).
    bool leavesDaemon = false;
};

const tServerCase kServerCases[] = {
    {"DaemonFailsWhenItsPortIsTaken",
     {"-d"},
     1,
     {"Game0 could not be started on port 35272\n",
      "Ombrel-Server: the background server could not start\n"},
     true},
    {"DaemonStartsAndReturnsZero", {"-d", "-g", "2"}, 0, {}, false, -1, true},
    {"ConsoleFailsWhenItsPortIsTaken",
     {"-c"},
     1,
     {"Game0 could not be started on port 35272\n"},
     true},
    {"StartServiceSucceeds", {"--start-service"}, 0, {}, false, 0},
    {"StartServiceFails",
     {"--start-service"},
     1,
     {"Ombrel-Server: --start-service failed for Ombrel-Server.service\n"},
     false,
     1},
    {"StopServiceSucceeds", {"--stop-service"}, 0, {}, false, 0},
    {"StopServiceFails",
     {"--stop-service"},
     1,
     {"Ombrel-Server: --stop-service failed for Ombrel-Server.service\n"},
     false,
     3},
    {"StartServiceWithoutSystemctl",
     {"--start-service"},
     1,
     {"Ombrel-Server: --start-service failed"},
     false,
     -2},
    {"HelpEndsWithZero", {"-h"}, 0, {}},
};

void PrintTo(const tServerCase& c, std::ostream* os) {
    *os << c.name;
}

class OmbrelServerCommandLine : public ::testing::TestWithParam<tServerCase> {
    // Held for the case: other runs on this machine use the same ports.
    TMachinePortLock portLock_;
};

TEST_P(OmbrelServerCommandLine, AnswersAsAUserExpects) {
    const tServerCase& c = GetParam();
    std::unique_ptr<TPortHolder> holder;
    if (c.portTaken) {
        holder = std::make_unique<TPortHolder>();
        if (!holder->Bound()) GTEST_SKIP() << "port " << kPort << " is in use on this machine";
    } else if (!TPortHolder().Bound()) {
        GTEST_SKIP() << "port " << kPort << " is in use on this machine";
    }
    e2e::tRunOptions options;
    options.timeoutMs = 10000;
    const std::string marker = "OMBREL_E2E_MARKER=" + std::to_string(getpid()) + "-" + c.name;
    options.environment = {marker, "NEW_PROCESS_CALLED", "NOTIFY_SOCKET"};
    if (c.systemctl >= 0) options.environment.push_back("PATH=" + FakeSystemctl(c.systemctl));
    if (c.systemctl == -2) options.environment.push_back("PATH=/nonexistent");

    const auto start = std::chrono::steady_clock::now();
    const e2e::tRun run = e2e::Run(OMBREL_SERVER_BINARY, c.arguments, options);
    const auto took = std::chrono::steady_clock::now() - start;
    // Whatever happens below, no copy outlives the case.
    std::vector<pid_t> copies;
    for (int i = 0; i < 100 && copies.empty() && c.leavesDaemon; ++i) {
        copies = ProcessesWithMarker(marker);
        if (copies.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : ProcessesWithMarker(marker))
        kill(pid, SIGTERM);

    ASSERT_FALSE(run.hung) << "it did not end (or left its output open); stderr: " << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << "stderr: " << run.err;
    size_t at = 0;
    for (const std::string& text : c.err) {
        const size_t found = run.err.find(text, at);
        EXPECT_NE(found, std::string::npos) << "stderr lacks: " << text << "\nit was: " << run.err;
        if (found != std::string::npos) at = found + text.size();
    }
    if (c.err.empty()) {
        EXPECT_EQ(run.err, "");
    }
    // The starter waits for its copy's answer, a second at most.
    if (c.arguments[0] == "-d") {
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    EXPECT_EQ(copies.size(), c.leavesDaemon ? 1u : 0u);
    for (int i = 0; i < 300 && !ProcessesWithMarker(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ProcessesWithMarker(marker).empty()) << "a background copy did not stop";
}

INSTANTIATE_TEST_SUITE_P(OmbrelServer, OmbrelServerCommandLine, ::testing::ValuesIn(kServerCases),
                         [](const ::testing::TestParamInfo<tServerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
