#pragma once

// Stand-ins for the desktop's dialog programs: shell scripts named "zenity" or
// "kdialog" in a folder of a test's own, which becomes the whole $PATH while the object
// lives (with a display name in $DISPLAY), or for a program started with a real display
// the first folder of the path. Each script records the arguments it was given, exactly
// and one by one (NUL-separated), prints the answer the test set and ends with the
// test's exit code.

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/util/environment.h"
#include "tests/util/temp_folder.h"

class TFakeDialogs {
public:
    // inFrontOfPath: the folder goes in front of the path and the display stays.
    explicit TFakeDialogs(bool inFrontOfPath = false) {
        if (inFrontOfPath) {
            path_.Set(folder_.Path() + ":" + path_.Old().value_or("/usr/bin:/bin"));
        } else {
            path_.Set(folder_.Path());
            display_.Set(":fake");
            wayland_.Set(std::nullopt);
        }
        Answer("", 1);
    }
    TFakeDialogs(const TFakeDialogs&) = delete;
    TFakeDialogs& operator=(const TFakeDialogs&) = delete;

    bool Ok() const { return folder_.Ok(); }
    const TTempFolder& Folder() const { return folder_; }

    // Puts a fake program of that name on the path.
    void Install(const std::string& program) {
        const std::string& d = folder_.Path();
        const std::string script =
            "#!/bin/sh\n"
            "d='" +
            d +
            "'\n"
            ": > \"$d/args\"\n"
            "for a in \"$@\"; do printf '%s\\000' \"$a\" >> \"$d/args\"; done\n"
            "/bin/cat \"$d/answer\"\n"
            "read code < \"$d/code\"\n"
            "exit \"$code\"\n";
        const std::string path = folder_.Write(program, script);
        ::chmod(path.c_str(), 0755);
    }
    // What the next dialog prints, and how it ends (0 chosen, 1 cancelled).
    void Answer(const std::string& output, int exitCode) {
        folder_.Write("answer", output);
        folder_.Write("code", std::to_string(exitCode) + "\n");
        ::remove(folder_.File("args").c_str());
    }
    // Whether a fake ran since the last Answer, and the arguments it was given.
    bool Ran() const {
        struct stat st;
        return ::stat(folder_.File("args").c_str(), &st) == 0;
    }
    std::vector<std::string> Arguments() const {
        const std::string bytes = folder_.Read("args");
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') {
                out.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        return out;
    }

private:
    TTempFolder folder_;
    TEnvironment path_{"PATH"};
    TEnvironment display_{"DISPLAY"};
    TEnvironment wayland_{"WAYLAND_DISPLAY"};
};
