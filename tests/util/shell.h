#pragma once

// Outside programs for the tests that compare with an independent reference (a decoder, a
// converter): whether one is installed, and a command's output through the shell.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_util {

inline bool OnPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, and its exit status in status (-1 when it
// did not end normally).
inline std::string Run(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

} // namespace test_util
