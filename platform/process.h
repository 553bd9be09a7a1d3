#pragma once

// Other programs, started with an argument list and never through a shell, so that no
// file name or title can change what runs.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The first executable file of that name in the folders of $PATH; empty when there is
// none (or the name holds a slash).
std::string FindOnPath(const std::string& name);

struct tProgramRun {
    bool started = false;
    // The exit status; -1 when the program ended by a signal (or never started).
    int exitCode = -1;
    // What the program wrote to its standard output, up to the limit.
    std::string output;
    // The program wrote more than the limit; the rest was read and dropped.
    bool truncated = false;
};

// Runs the program at `path` with these arguments (the program's name comes first,
// from `path`), its standard input and error on /dev/null, and collects its standard
// output up to `limit` bytes. Waits for its end.
tProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                       size_t limit);

} // namespace platform
