#pragma once

// An Xvfb server of a test's own. Xvfb picks the display number itself (-displayfd) and
// holds it with its lock file, so tests started at the same moment, by other checkouts or
// beside a desktop never land on one server and lose it when the other test ends it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace xvfb_test {

// Starts `program` (a path, or a name looked up on PATH) with a screen of `geometry`
// ("WxHxD") and the extra arguments; its output goes nowhere and it ends with this
// process. Returns ":N" and the server's pid, or "" when it did not come up in time.
inline std::string StartXvfbServer(const std::string& program, const std::string& geometry,
                                   const std::vector<std::string>& extra, pid_t* pid) {
    constexpr int kStartLimitMs = 15000;
    *pid = -1;
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<std::string> args = {program,     "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          geometry,
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {};
    }
    // The server writes its number and a newline once it accepts clients.
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, kStartLimitMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (c != '\n' || number.empty()) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return {};
    }
    *pid = child;
    return ":" + number;
}

} // namespace xvfb_test
