#pragma once

// The built emulator as a user drives it: an Xvfb server of the test's own, the emulator started in
// a window there, keys and text sent with xdotool. Open() says why the session cannot run (Xvfb or
// xdotool missing), and the test then skips.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/config/config_test_util.h"
#include "tests/frontend/xvfb_server.h"

namespace xvfb_test {

// The window's pixels as 0x00RRGGBB, top row first; empty when it cannot be read. (In a
// file of its own: X11's macros stay out of the tests.)
std::vector<uint32_t> ReadWindow(const std::string& display, const std::string& window, int* width,
                                 int* height);

using namespace std::chrono_literals;

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Starts a program found on PATH with extra "NAME=value" entries in its environment; its
// output goes nowhere, and it ends with the test's process.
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

// The exit code, or -1 when the process did not end within the time (it is then killed).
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

class TXvfbSession {
public:
    static constexpr std::chrono::milliseconds kKeyHold{120};

    TXvfbSession() = default;
    TXvfbSession(const TXvfbSession&) = delete;
    TXvfbSession& operator=(const TXvfbSession&) = delete;
    ~TXvfbSession() {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    // Empty when the server runs and xdotool answers; else why not.
    std::string Open() {
        display_ = StartXvfbServer("Xvfb", "1024x768x24", {}, &xvfb_);
        if (xvfb_ <= 0) return "Xvfb could not be started (Debian package xvfb)";
        if (config_test::RunCaptured({"xdotool", "version"}, {"DISPLAY=" + display_}).exitCode != 0)
            return "xdotool is not installed";
        return {};
    }

    // Starts the program in a window with the environment entries, waits until its window
    // shows and the machine has booted, and focuses it. Window() is empty when none came.
    pid_t StartInWindow(const std::string& program, const std::vector<std::string>& arguments,
                        std::vector<std::string> environment) {
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        environment.push_back("DISPLAY=" + display_);
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:exitcode=86");
        const pid_t pid = Start(args, environment);
        window_.clear();
        for (int i = 0; i < 200 && window_.empty(); ++i) {
            const config_test::tRun search = config_test::RunCaptured(
                {"xdotool", "search", "--name", "Ombrel Emulator"}, {"DISPLAY=" + display_});
            if (search.exitCode == 0 && !search.output.empty())
                window_ = search.output.substr(0, search.output.find('\n'));
            else
                std::this_thread::sleep_for(50ms);
        }
        WaitForBoot(30s);
        Xdo({"windowfocus", "--sync", window_});
        return pid;
    }

    // Waits, at most `limit`, until the window shows the booted machine: BASIC's prompt
    // whose cursor has blinked twice (the machine runs in its input loop), or a page that
    // covers the whole window and has stayed for a second. A busy host slows the boot
    // down; a fixed wait would then send keys too early.
    void WaitForBoot(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        tPicture last;
        int blinks = 0, still = 0;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            const tPicture now = Picture();
            if (!now.settled || !last.settled || now.background != last.background ||
                now.border != last.border) {
                blinks = still = 0;
            } else if (now.marks != last.marks) {
                ++blinks;
            } else {
                ++still;
            }
            last = now;
            // The input loop needs a moment before it counts as idle at the prompt.
            if (blinks >= 2 || (now.border == now.background && still >= 10)) {
                std::this_thread::sleep_for(1s);
                return;
            }
        }
    }

    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        config_test::RunCaptured(args, {"DISPLAY=" + display_});
    }
    // Each key (an xdotool key name, "alt+F3" for a chord) pressed and let go in turn.
    // Each key is held for a while: the emulator sets the keyboard matrix as the events
    // come, so a press and release that reach it together (a busy host delays its events)
    // fall between two scans of the keyboard and are lost.
    void Press(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            Xdo({"keydown", k});
            std::this_thread::sleep_for(kKeyHold);
            Xdo({"keyup", k});
            std::this_thread::sleep_for(kKeyHold);
        }
    }
    // xdotool holds each typed key for half the delay.
    void Type(const std::string& text) {
        Xdo({"type", "--delay", std::to_string(2 * kKeyHold.count()), text});
    }
    static std::vector<std::string> Times(int n, const std::string& key) {
        return std::vector<std::string>(size_t(n), key);
    }

    // The started program's window.
    std::vector<uint32_t> WindowPixels(int* width, int* height) const {
        return ReadWindow(display_, window_, width, height);
    }

    const std::string& Display() const { return display_; }
    const std::string& Window() const { return window_; }

private:
    // The screen's colour (under the window's centre), the border's (at its right edge)
    // and how many other pixels lie where the screen's colour does: text and the cursor.
    struct tPicture {
        uint32_t background = 0, border = 0;
        size_t marks = 0;
        bool settled = false; // neither an empty window nor power-on's noise
    };
    tPicture Picture() const {
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = WindowPixels(&width, &height);
        tPicture p;
        if (pixels.empty() || width < 8 || height < 8) return p;
        const auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
        p.background = at(width / 2, height / 2);
        p.border = at(width - 3, height / 2);
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) == p.background)
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                p.marks += at(x, y) != p.background;
        const size_t area = size_t(right - left + 1) * size_t(bottom - top + 1);
        // Power-on shows screen memory's noise over a fifth of the screen and more; a
        // prompt or a page is mostly empty.
        p.settled = p.marks * 5 < area && p.marks * 300 > area;
        return p;
    }

    std::string display_;
    pid_t xvfb_ = -1;
    std::string window_;
};

} // namespace xvfb_test
