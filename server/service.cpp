#include "server/service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

std::string gServiceName = "Ombrel-Server";
std::string gDisplayName = "Ombrel Emulator Network Server";
std::string gUnitDirectory = "/etc/systemd/system";

class CSystemRunner : public ICommandRunner {
public:
    int Run(const std::vector<std::string>& arguments) override {
        if (arguments.empty()) return -1;
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

CSystemRunner gSystemRunner;
ICommandRunner* gRunner = &gSystemRunner;

// The live list: built before main runs, and every access holds its lock.
TCriticalSection& LiveLock() {
    static TCriticalSection lock;
    return lock;
}
std::vector<IServer*>& LiveList() {
    static std::vector<IServer*> list;
    return list;
}

std::string UnitName(const char* name) {
    return std::string(name && *name ? name : gServiceName.c_str()) + ".service";
}

std::string UnitPath(const char* name) {
    return gUnitDirectory + "/" + UnitName(name);
}

// Tells systemd about the service's state when it runs as a notify unit; a no-op
// elsewhere.
void NotifySystemd(const char* state, const std::string& socketPath) {
    if (socketPath.empty() || socketPath.size() >= sizeof(sockaddr_un::sun_path)) return;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    if (address.sun_path[0] == '@') address.sun_path[0] = 0; // abstract namespace
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size());
    sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           length);
    close(fd);
}

// While a console or service run lasts, SIGINT, SIGTERM and SIGHUP are blocked in every
// thread and taken by one thread of our own with sigtimedwait, so stopping never runs
// inside a signal handler.
class CSignalWatch {
public:
    CSignalWatch() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        thread_ = std::thread([this] { Watch(); });
    }
    ~CSignalWatch() {
        done_ = true;
        thread_.join();
        // A signal that came in after the watch ended belongs to the shutdown under way:
        // take it here, or unblocking would let it end the process.
        const timespec none{0, 0};
        while (sigtimedwait(&set_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    void Watch() {
        const timespec slice{0, 100 * 1000 * 1000};
        while (!done_) {
            if (sigtimedwait(&set_, nullptr, &slice) > 0) TService::StopAllLive();
        }
    }

    sigset_t set_;
    sigset_t old_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

bool SetEnvironment() {
    return setenv("NEW_PROCESS_CALLED", "TRUE", 1) == 0;
}

// Tells a detached copy which descriptor carries its answer to the starter.
constexpr const char* kAnswerVariable = "OMBREL_SERVER_ANSWER_FD";
// That descriptor in the copy.
constexpr int kAnswerFd = 3;
constexpr char kAnswerStarted = '1';
constexpr char kAnswerFailed = '0';

// The copy's answer. Once started it leaves the starter's stderr first, so that a
// starter that reads that stream to its end is not held up by the copy.
void AnswerStarter(int fd, bool started) {
    if (fd < 0) return;
    if (started) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    } else {
        openlog("Ombrel-Server", LOG_PID, LOG_DAEMON);
        syslog(LOG_ERR, "the background server could not start");
        closelog();
    }
    const char answer = started ? kAnswerStarted : kAnswerFailed;
    while (write(fd, &answer, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

} // namespace

TService::TService(IServer* server) : server_(server) {
    if (server_) server_->Hook();
}

TService::~TService() {
    Stop(kStopTimeoutMs);
    TThread::Stop(kStopTimeoutMs, true);
    if (server_) server_->Release();
}

const char* TService::ServiceName() {
    return gServiceName.c_str();
}

const char* TService::DisplayName() {
    return gDisplayName.c_str();
}

void TService::SetNames(const char* name, const char* display) {
    if (name) gServiceName = name;
    if (display) gDisplayName = display;
}

void TService::SetRunner(ICommandRunner* runner) {
    gRunner = runner ? runner : &gSystemRunner;
}

void TService::SetUnitDirectory(const char* folder) {
    gUnitDirectory = folder ? folder : "/etc/systemd/system";
}

std::string TService::ProgramPath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

void TService::JoinLive() {
    TLock lock(LiveLock());
    LiveList().push_back(server_);
}

void TService::LeaveLive() {
    TLock lock(LiveLock());
    auto& list = LiveList();
    list.erase(std::remove(list.begin(), list.end(), server_), list.end());
}

void TService::StopAllLive() {
    // IServer::Stop only raises a flag, so holding the lock here is brief.
    TLock lock(LiveLock());
    for (IServer* server : LiveList())
        server->Stop();
}

int TService::LiveCount() {
    TLock lock(LiveLock());
    return static_cast<int>(LiveList().size());
}

int TService::Start(int mode, int argc, char** argv) {
    if (!server_ || active_) return -1;
    mode_ = mode;
    switch (mode) {
    case kRunConsole:
    case kRunService: return RunConsole(mode, argc, argv);
    case kRunThread: {
        JoinLive();
        active_ = true;
        threadId_ = TThread::Start(nullptr, true);
        if (threadId_ < 0) {
            LeaveLive();
            active_ = false;
            mode_ = 0;
            return -1;
        }
        return 0;
    }
    case kRunDaemon: return RunDaemon(argc, argv);
    default: mode_ = 0; return -1;
    }
}

int TService::Run(void*) {
    server_->Run(kRunThread, nullptr, 0, nullptr);
    LeaveLive();
    return 0;
}

int TService::RunConsole(int mode, int argc, char** argv, int answerFd) {
    active_ = true;
    JoinLive();
    std::string notify;
    if (mode == kRunService) {
        if (const char* socketPath = std::getenv("NOTIFY_SOCKET")) notify = socketPath;
        // The games' threads must not report to systemd on their own.
        unsetenv("NOTIFY_SOCKET");
        stopped_.Reset();
    }
    // systemd and the starter of a detached copy learn of the start once the games
    // run, not before: a port that cannot be bound is a failed start.
    bool answered = answerFd < 0;
    server_->SetStartReport([&](bool started) {
        if (started) NotifySystemd("READY=1", notify);
        if (!answered) AnswerStarter(answerFd, started);
        answered = true;
    });
    int result;
    {
        CSignalWatch signals;
        const std::string path = ProgramPath();
        result = server_->Run(mode, path.c_str(), argc, argv);
        NotifySystemd("STOPPING=1", notify);
    }
    server_->SetStartReport(nullptr);
    if (!answered) AnswerStarter(answerFd, false);
    LeaveLive();
    if (mode == kRunService) stopped_.Set();
    active_ = false;
    mode_ = 0;
    return result;
}

int TService::RunDaemon(int argc, char** argv) {
    if (std::getenv("NEW_PROCESS_CALLED")) {
        mode_ = kRunConsole;
        int answerFd = -1;
        if (const char* text = std::getenv(kAnswerVariable)) {
            // Only the descriptor the starter set up; never one the variable names.
            if (std::strcmp(text, "3") == 0 && fcntl(kAnswerFd, F_SETFD, FD_CLOEXEC) == 0)
                answerFd = kAnswerFd;
            unsetenv(kAnswerVariable);
        }
        // A background process must not keep the folder it was started in in use.
        if (chdir("/") != 0) std::perror("Ombrel-Server: cannot change to /");
        return RunConsole(kRunConsole, argc, argv, answerFd);
    }
    mode_ = 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // The copy finds its end as descriptor 3; keep ours clear of that number.
    const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, kAnswerFd + 1);
    close(fds[1]);
    if (writeEnd < 0 || !SetEnvironment() || setenv(kAnswerVariable, "3", 1) != 0) {
        close(fds[0]);
        if (writeEnd >= 0) close(writeEnd);
        unsetenv("NEW_PROCESS_CALLED");
        return -1;
    }
    const std::string self = ProgramPath();
    std::vector<char*> args;
    args.push_back(const_cast<char*>(self.c_str()));
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // A new session, detached from the terminal. Its error messages go to our stderr
    // until it answers; its other output goes nowhere.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, kAnswerFd);
    // Nothing else of ours stays open in it: a pipe it held would keep our reader waiting.
    posix_spawn_file_actions_addclosefrom_np(&actions, kAnswerFd + 1);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, self.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    unsetenv("NEW_PROCESS_CALLED");
    unsetenv(kAnswerVariable);
    close(writeEnd);
    if (error != 0) {
        close(fds[0]);
        std::fprintf(stderr, "Ombrel-Server: cannot start the background copy: %s\n",
                     std::strerror(error));
        return -1;
    }
    return AwaitDaemonAnswer(fds[0], pid);
}

int TService::AwaitDaemonAnswer(int answerFd, int pid) {
    pollfd wait{answerFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, kDaemonAnswerMs);
    } while (ready < 0 && errno == EINTR);
    char answer = kAnswerFailed;
    if (ready > 0 && read(answerFd, &answer, 1) != 1) answer = kAnswerFailed; // it ended
    close(answerFd);
    if (ready > 0 && answer == kAnswerStarted) return 0;
    // A copy that is still running but slow to answer is left to go on starting.
    if (ready == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        std::fprintf(stderr,
                     "Ombrel-Server: the background server has not answered within %d ms; "
                     "it is still starting\n",
                     kDaemonAnswerMs);
        return 0;
    }
    waitpid(pid, nullptr, WNOHANG);
    std::fprintf(stderr, "Ombrel-Server: the background server could not start\n");
    return 1;
}

void TService::Stop(uint32_t timeoutMs) {
    if (server_ && mode_ != 0) server_->Stop();
    if (mode_ == kRunThread && threadId_ >= 0) {
        StopThread(static_cast<uint32_t>(threadId_), timeoutMs, true);
        threadId_ = -1;
        active_ = false;
    } else if (mode_ == kRunService) {
        stopped_.Wait(timeoutMs);
    }
    mode_ = 0;
}

// ---------------------------------------------------------------------------------------
// systemd unit

namespace {

// The program's path as the command of ExecStart, in double quotes with "%" doubled:
// systemd expands specifiers there (it expands no variables in the command). Empty for a
// path systemd refuses as a command (a quote or a backslash) or a unit file cannot hold
// (a control character).
std::string ExecWord(const std::string& path) {
    std::string word = "\"";
    for (const char c : path) {
        if (std::iscntrl(static_cast<unsigned char>(c)) || c == '"' || c == '\\')
            return std::string();
        if (c == '%') word += c;
        word += c;
    }
    return word + '"';
}

} // namespace

std::string TService::UnitText(const std::string& programPath) {
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + gDisplayName + "\n";
    text += "After=network.target\n";
    text += "\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    text += "ExecStart=" + ExecWord(programPath) + "\n";
    text += "Restart=on-failure\n";
    // An unprivileged user of its own, made up by systemd for the service's run.
    text += "DynamicUser=yes\n";
    text += "\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

bool TService::Install(const char* programPath, const char* name) {
    if (!programPath || ExecWord(programPath).empty()) return false;
    const std::string path = UnitPath(name);
    const std::string text = UnitText(programPath);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false; // exists already, or no right to write there
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        return false;
    }
    gRunner->Run({"systemctl", "daemon-reload"});
    return gRunner->Run({"systemctl", "enable", UnitName(name)}) == 0;
}

bool TService::Uninstall(const char* name) {
    gRunner->Run({"systemctl", "stop", UnitName(name)});
    gRunner->Run({"systemctl", "disable", UnitName(name)});
    const bool removed = unlink(UnitPath(name).c_str()) == 0;
    if (removed) gRunner->Run({"systemctl", "daemon-reload"});
    return removed;
}

bool TService::StartInstalled(const char* name) {
    return gRunner->Run({"systemctl", "start", UnitName(name)}) == 0;
}

bool TService::StopInstalled(const char* name) {
    return gRunner->Run({"systemctl", "stop", UnitName(name)}) == 0;
}
