#pragma once

// Helpers of the configuration tests: Python's struct as an independent reader and writer
// of the settings file, runs of the built emulator with a settings folder of their own,
// and the temporary settings home of one case.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace config_test {

struct tRun {
    int exitCode = -1; // -1: it did not exit normally or could not start
    std::string output;
};

// Runs a program found on PATH with the arguments and extra "NAME=value" entries in the
// environment; stdout is captured, stderr goes to the test's.
inline tRun RunCaptured(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {}) {
    tRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e)
        env.push_back(*e); // the first entry of a name wins
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const bool started =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    if (started && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

inline bool HavePython() {
    return RunCaptured({"python3", "-c", "import struct"}).exitCode == 0;
}

// Python helpers that the fixtures are written with: P is struct.pack; vals(list) is a
// value count and the values, texts(list) a text count and the records, keys(list) codes.
inline const char* kPythonWriter = R"(
import struct, sys
P = struct.pack
def vals(v): return P('<I', len(v)) + P('<%di' % len(v), *v)
def txt(s):
    u = s.encode('utf-16-le')
    return P('<I', len(u) // 2) + u
def texts(ts): return P('<I', len(ts)) + b''.join(txt(t) for t in ts)
def keys(k): return P('<%dI' % len(k), *k)
open(sys.argv[1], 'wb').write(eval(sys.argv[2]))
)";

// Reads a settings file as the documented layout and prints one line per field: a name
// and integers.
inline const char* kPythonReader = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
print('size', len(b))
n, = struct.unpack_from('<I', b, 0)
print('n', n)
print('values', *struct.unpack_from('<%di' % n, b, 4))
o = 4 + 4 * n
print('m_at', o)
m, = struct.unpack_from('<I', b, o)
print('m', m)
o += 4
print('first_text_at', o)
for i in range(m):
    L, = struct.unpack_from('<I', b, o)
    o += 4
    print('text%d' % i, L, *struct.unpack_from('<%dH' % L, b, o))
    o += 2 * L
print('keys_at', o)
print('keys', *struct.unpack_from('<64I', b, o))
print('end', o + 256)
)";

// Writes the bytes the Python expression gives into the file; true on success.
inline bool WriteWithPython(const std::string& path, const std::string& expression) {
    return RunCaptured({"python3", "-c", kPythonWriter, path, expression}).exitCode == 0;
}

// The fields of a settings file as Python's struct reads them; empty when it could not.
inline std::map<std::string, std::vector<long long>> ReadWithPython(const std::string& path) {
    std::map<std::string, std::vector<long long>> fields;
    const tRun run = RunCaptured({"python3", "-c", kPythonReader, path});
    if (run.exitCode != 0) return fields;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        std::vector<long long>& numbers = fields[name];
        for (long long v; words >> v;)
            numbers.push_back(v);
    }
    return fields;
}

} // namespace config_test
