#pragma once

// The emulator as a user drives it: an Xvfb server of the test's own, the built program
// started in a window on it with a settings home of its own, keys sent with xdotool.
// Skipped when Xvfb or xdotool is missing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/config/config_test_util.h"
#include "tests/util/temp_folder.h"

namespace xvfb_test {

using namespace std::chrono_literals;

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Starts the program with the extra "NAME=value" entries in its environment, its output
// dropped; the child ends with the test.
inline pid_t Start(std::vector<std::string> args, const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (const std::string& e : environment)
            putenv(const_cast<char*>(e.c_str()));
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit code, or -1 when the process did not end within the time.
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class TXvfbSession : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 400 + getpid() % 200, tries = 0; tries < 50 && xvfb_ <= 0; ++n, ++tries) {
            const std::string number = std::to_string(n);
            if (Exists("/tmp/.X" + number + "-lock") || Exists("/tmp/.X11-unix/X" + number))
                continue;
            display_ = ":" + number;
            xvfb_ =
                Start({"Xvfb", display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
            for (int i = 0; i < 100 && !Exists("/tmp/.X11-unix/X" + number); ++i)
                std::this_thread::sleep_for(50ms);
            if (!Exists("/tmp/.X11-unix/X" + number)) {
                kill(xvfb_, SIGTERM);
                waitpid(xvfb_, nullptr, 0);
                xvfb_ = -1;
            }
        }
        if (xvfb_ <= 0) GTEST_SKIP() << "Xvfb could not be started (Debian package xvfb)";
        if (config_test::RunCaptured({"xdotool", "version"}, {"DISPLAY=" + display_}).exitCode != 0)
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(folder_.Ok());
    }
    void TearDown() override {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }
    // Starts the emulator in a window and waits until it shows and has booted. environment
    // adds "NAME=value" entries (a PATH with fake dialog programs, say).
    pid_t StartOmbrel(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}) {
        std::vector<std::string> args = {OMBREL_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = {"DISPLAY=" + display_,
                                        "XDG_CONFIG_HOME=" + folder_.File("home"),
                                        "ASAN_OPTIONS=detect_leaks=0:exitcode=86"};
        env.insert(env.end(), environment.begin(), environment.end());
        const pid_t pid = Start(args, env);
        window_.clear();
        for (int i = 0; i < 200 && window_.empty(); ++i) {
            const config_test::tRun search = config_test::RunCaptured(
                {"xdotool", "search", "--name", "Ombrel Emulator"}, {"DISPLAY=" + display_});
            if (search.exitCode == 0 && !search.output.empty())
                window_ = search.output.substr(0, search.output.find('\n'));
            else
                std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(4s); // the boot to READY
        Xdo({"windowfocus", "--sync", window_});
        return pid;
    }
    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        config_test::RunCaptured(args, {"DISPLAY=" + display_});
    }
    void Press(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            Xdo({"key", "--delay", "120", k});
            std::this_thread::sleep_for(150ms);
        }
    }
    std::vector<std::string> Times(int n, const std::string& key) {
        return std::vector<std::string>(size_t(n), key);
    }

    std::string display_;
    pid_t xvfb_ = -1;
    std::string window_;
    TTempFolder folder_;
};

} // namespace xvfb_test
