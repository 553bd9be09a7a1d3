#pragma once

// Runs a built program as a user's shell would: arguments as given, its own environment
// changes, standard output and error captured, and a time after which it counts as hung
// (it is then killed). A test that hangs fails in its own time, not at CTest's.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

struct tRun {
    // The exit code; -1 when the program was killed by a signal or had to be killed.
    int exitCode = -1;
    bool hung = false;
    std::string out;
    std::string err;
    // Peak resident memory of the program in KiB.
    long maxRssKiB = 0;
};

struct tRunOptions {
    // "NAME=value" entries added to (or replacing those of) the test's environment; a
    // bare "NAME" removes the variable.
    std::vector<std::string> environment;
    // A signal sent after signalDelayMs, or 0.
    int signal = 0;
    unsigned signalDelayMs = 0;
    unsigned timeoutMs = 60000;
};

inline tRun Run(const std::string& program, const std::vector<std::string>& arguments,
                const tRunOptions& options = {}) {
    tRun result;
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    // An AddressSanitizer report must not pass for one of the program's own exit codes.
    std::string asan = "ASAN_OPTIONS=exitcode=86";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& add : options.environment)
            replaced = replaced || add.substr(0, add.find('=')) == name;
        if (name == "ASAN_OPTIONS")
            asan = entry + ":exitcode=86";
        else if (!replaced)
            env.push_back(entry);
    }
    for (const std::string& add : options.environment)
        if (add.find('=') != std::string::npos) env.push_back(add);
    env.push_back(asan);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(options.timeoutMs);
    bool signalled = options.signal == 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Both streams to their end: a program that leaves one open (a background copy that
    // kept it) counts as hung.
    while (open > 0) {
        const auto now = Clock::now();
        if (now >= deadline) {
            result.hung = true;
            kill(pid, SIGKILL);
            break;
        }
        if (!signalled && now - start >= std::chrono::milliseconds(options.signalDelayMs)) {
            kill(pid, options.signal);
            signalled = true;
        }
        const int ms = signalled ? 100 : 10;
        if (poll(fds, 2, ms) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, result.hung ? 0 : WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (Clock::now() >= deadline) {
            result.hung = true;
            kill(pid, SIGKILL);
        } else {
            usleep(10000);
        }
    }
    if (WIFEXITED(status) && !result.hung) result.exitCode = WEXITSTATUS(status);
    result.maxRssKiB = usage.ru_maxrss;
    return result;
}

} // namespace e2e
