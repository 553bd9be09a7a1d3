#pragma once

// Tunes made at test time the way a user's tools make them: the big-endian header packed
// by Python's struct module from its field list, the 6502 code assembled by acme. Tests
// skip when either program is missing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/psid/psid_file.h"
#include "tests/media/media_test_util.h"
#include "tests/util/temp_folder.h"

namespace psid_test {

using media_test::OnPath;
using media_test::ReadBytes;

struct tTuneSpec {
    std::string magic = "PSID";
    uint16_t version = 2;
    // 0x76 (version 1) or 0x7C; the header laid out to match unless headerBytes is set.
    int dataOffset = -1;
    int headerBytes = -1; // 0x76 or 0x7C: the layout written, whatever the offset field says
    uint16_t load = 0x1000;
    uint16_t init = 0;
    uint16_t play = 0;
    uint16_t songs = 1;
    uint16_t start = 1;
    uint32_t speed = 0;
    std::string name = "Test Tune";
    std::string author = "Ombrel Tests";
    std::string released = "2024 Ombrel";
    uint16_t flags = 0;
    uint8_t startPage = 0;
    uint8_t pageLength = 0;
    uint8_t secondSid = 0;
    uint8_t thirdSid = 0;
    std::vector<uint8_t> data; // after the header (with an in-data load address, if any)
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Text for a Python bytes literal built from hex (any byte passes the shell unharmed).
inline std::string PyBytes(const std::string& text) {
    return "bytes.fromhex('" + Hex(std::vector<uint8_t>(text.begin(), text.end())) + "')";
}

// The Python lines that write one tune's file.
inline std::string TuneScript(const tTuneSpec& t, const std::string& path) {
    const int offset = t.dataOffset >= 0 ? t.dataOffset : (t.version == 1 ? 0x76 : 0x7C);
    const int layout = t.headerBytes >= 0 ? t.headerBytes : offset;
    auto n = [](auto v) { return std::to_string(v); };
    std::string s = "h = struct.pack('>4sHHHHHHHI32s32s32s', " + PyBytes(t.magic) + ", " +
                    n(t.version) + ", " + n(offset) + ", " + n(t.load) + ", " + n(t.init) + ", " +
                    n(t.play) + ", " + n(t.songs) + ", " + n(t.start) + ", " + n(t.speed) + ", " +
                    PyBytes(t.name) + ", " + PyBytes(t.author) + ", " + PyBytes(t.released) + ")\n";
    if (layout == 0x7C)
        s += "h += struct.pack('>HBBBB', " + n(t.flags) + ", " + n(t.startPage) + ", " +
             n(t.pageLength) + ", " + n(t.secondSid) + ", " + n(t.thirdSid) + ")\n";
    s += "open('" + path + "', 'wb').write(h + bytes.fromhex('" + Hex(t.data) + "'))\n";
    return s;
}

// The tunes' file bytes as Python writes them, in one run; empty (with a failure) when
// Python fails.
inline std::vector<std::vector<uint8_t>> MakeTunes(const TTempFolder& folder,
                                                   const std::vector<tTuneSpec>& specs) {
    std::string script = "import struct\n";
    for (size_t i = 0; i < specs.size(); ++i)
        script += TuneScript(specs[i], folder.File("tune" + std::to_string(i) + ".sid"));
    folder.Write("tunes.py", script);
    int status = 0;
    const std::string log =
        media_test::Run("python3 '" + folder.File("tunes.py") + "' 2>&1", status);
    EXPECT_EQ(status, 0) << "python3: " << log;
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < specs.size(); ++i)
        out.push_back(ReadBytes(folder.File("tune" + std::to_string(i) + ".sid")));
    return out;
}

inline std::vector<uint8_t> MakeTune(const TTempFolder& folder, const tTuneSpec& spec) {
    return MakeTunes(folder, {spec})[0];
}

// Assembles acme source into plain bytes (no load address); empty with a failure.
inline std::vector<uint8_t> Assemble(const TTempFolder& folder, const std::string& source,
                                     const std::string& name = "code") {
    folder.Write(name + ".a", source);
    int status = 0;
    const std::string out = folder.File(name + ".bin");
    const std::string log = media_test::Run(
        "acme -f plain -o '" + out + "' '" + folder.File(name + ".a") + "' 2>&1", status);
    EXPECT_EQ(status, 0) << "acme: " << log;
    return ReadBytes(out);
}

// Skips the test without the programs that make the fixtures.
#define PSID_NEEDS(...)                                                                            \
    do {                                                                                           \
        for (const char* tool : {__VA_ARGS__})                                                     \
            if (!psid_test::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";             \
    } while (0)

// Tests of tunes read from packed files, in a folder of their own.
class PsidTest : public ::testing::Test {
protected:
    void SetUp() override {
        PSID_NEEDS("python3");
        ASSERT_TRUE(folder.Ok());
    }
    std::vector<CPU::PsidFile> Tunes(const std::vector<tTuneSpec>& specs) {
        std::vector<CPU::PsidFile> tunes(specs.size());
        const auto files = MakeTunes(folder, specs);
        for (size_t i = 0; i < files.size(); ++i)
            tunes[i].LoadBuffer(files[i].data(), uint32_t(files[i].size()));
        return tunes;
    }
    CPU::PsidFile Tune(const tTuneSpec& spec) { return Tunes({spec})[0]; }
    TTempFolder folder;
};

} // namespace psid_test
