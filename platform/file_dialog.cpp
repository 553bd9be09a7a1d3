#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace platform {

namespace {

// A path from a dialog is at most this long; a longer answer is no path.
constexpr size_t kMaxAnswer = 1 << 16;

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

std::string JoinPatterns(const std::vector<std::string>& patterns) {
    std::string joined;
    for (const std::string& p : patterns)
        joined += (joined.empty() ? "" : " ") + p;
    return joined;
}

enum class TDialogResult { NotStarted, Cancelled, Chosen };

// Runs the program with the arguments; its first output line is the answer. A cancel
// exits with 1; an empty or endless answer counts as one.
TDialogResult RunDialog(const std::vector<std::string>& arguments, std::string* answer) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return TDialogResult::NotStarted;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (output.size() < kMaxAnswer) output.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (!started) return TDialogResult::NotStarted;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The shell's "command not found" of a program that went between lookup and start.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return TDialogResult::NotStarted;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return TDialogResult::Cancelled;
    const size_t end = output.find('\n');
    if (end != std::string::npos) output.resize(end);
    if (output.empty() || output.size() >= kMaxAnswer) return TDialogResult::Cancelled;
    *answer = output;
    return TDialogResult::Chosen;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::string> ZenityArguments(const tFileDialog& d) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + d.title};
    if (d.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        if (!d.proposedName.empty()) args.push_back("--filename=" + d.proposedName);
    }
    if (!d.patterns.empty())
        args.push_back("--file-filter=" + d.filterName + " | " + JoinPatterns(d.patterns));
    return args;
}

std::vector<std::string> KdialogArguments(const tFileDialog& d) {
    std::vector<std::string> args = {"kdialog", "--title", d.title,
                                     d.save ? "--getsavefilename" : "--getopenfilename",
                                     d.save && !d.proposedName.empty() ? d.proposedName : "."};
    if (!d.patterns.empty()) args.push_back(JoinPatterns(d.patterns) + "|" + d.filterName);
    return args;
}

std::string RunFileDialog(const tFileDialog& dialog) {
    if (!HasDisplay()) return {};
    std::string answer;
    TDialogResult result = RunDialog(ZenityArguments(dialog), &answer);
    if (result == TDialogResult::NotStarted) result = RunDialog(KdialogArguments(dialog), &answer);
    if (result != TDialogResult::Chosen) return {};
    if (!dialog.save && !IsFile(answer)) return {};
    return answer;
}

} // namespace platform
