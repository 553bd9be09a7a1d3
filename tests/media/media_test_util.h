#pragma once

// What the media tests share: outside programs (sox, python3) run through the shell, and
// byte helpers. Temporary folders are tests/util/temp_folder.h.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/buffer.h"

namespace media_test {

inline bool OnPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, and its exit status in status.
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

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const TBuffer& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.ConstData()), bytes.Size());
}

inline std::vector<uint8_t> Bytes(const TBuffer& b) {
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

inline TBuffer Buffer(const std::vector<uint8_t>& bytes) {
    return TBuffer(bytes.data(), uint32_t(bytes.size()));
}

} // namespace media_test
