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
#include "tests/util/shell.h"

namespace media_test {

using test_util::OnPath;
using test_util::Run;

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
