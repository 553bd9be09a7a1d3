#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/files/cbm_file.h"
#include "media/loader/char_to_pc_key.h"
#include "machine/state/stream.h"

namespace {

TEST(CharToPcKey, MapsTypedCharactersToTheKeysOfTheKeyMap) {
    const struct {
        char character;
        uint32_t key;
        bool shift;
    } cases[] = {
        {'$', '4', true},   {',', 0xBC, false}, {'\n', 0x0D, false}, {'+', 0xDB, false},
        {'*', 0xBB, false}, {'-', 0xDD, false}, {'/', 0xBD, false},  {'.', 0xBE, false},
        {';', 0xDE, false}, {':', 0xC0, false}, {'R', 'R', false},   {'9', '9', false},
        {' ', ' ', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        bool shift = false;
        EXPECT_EQ(CPU::CharToPcKey(c.character, shift), c.key);
        EXPECT_EQ(shift, c.shift);
    }
    // Shift is only ever set, never cleared.
    bool shift = true;
    EXPECT_EQ(CPU::CharToPcKey('A', shift), uint32_t{'A'});
    EXPECT_TRUE(shift);
}

std::vector<uint8_t> P00(const char* name, uint8_t recordSize, std::vector<uint8_t> data) {
    std::vector<uint8_t> out(26 + data.size(), 0);
    std::memcpy(out.data(), "C64File", 7);
    std::memcpy(out.data() + 8, name, std::strlen(name));
    out[25] = recordSize;
    for (size_t i = 0; i < data.size(); ++i)
        out[26 + i] = data[i];
    return out;
}

TEST(CbmFile, ContainerHeaderNamesTheFileAndIsRemoved) {
    const std::vector<uint8_t> bytes = P00("RACER", 0, {0x01, 0x08, 0xAA, 0xBB});
    CPU::TCbmFile file;
    {
        CPU::CSMem stream(TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())),
                          u"/games/GAME.P00");
        ASSERT_TRUE(file.LoadHostFile(stream, true));
        EXPECT_STREQ(file.Name(), "RACER");
        ASSERT_EQ(file.Data().Size(), 4u);
        EXPECT_EQ(file.Data()[0], 0x01);
    }
    {
        // The same bytes as a plain program keep everything and take the host name.
        CPU::CSMem stream(TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())),
                          u"/games/game.prg");
        ASSERT_TRUE(file.LoadHostFile(stream, true));
        EXPECT_STREQ(file.Name(), "GAME");
        EXPECT_EQ(file.Data().Size(), bytes.size());
    }
}

TEST(CbmFile, RefusesABadContainerAndAClosedStream) {
    std::vector<uint8_t> bad = P00("X", 0, {1, 8});
    bad[0] = 'X';
    CPU::TCbmFile file;
    CPU::CSMem wrongMagic(TBuffer(bad.data(), static_cast<uint32_t>(bad.size())), u"a.p00");
    EXPECT_FALSE(file.LoadHostFile(wrongMagic, true));
    const std::vector<uint8_t> rel = P00("X", 1, {1, 8});
    CPU::CSMem recordSize(TBuffer(rel.data(), static_cast<uint32_t>(rel.size())), u"a.p00");
    EXPECT_FALSE(file.LoadHostFile(recordSize, true));
    CPU::CSMem closed;
    EXPECT_FALSE(file.LoadHostFile(closed, true));
    EXPECT_EQ(file.Data().Size(), 0u);
    // Shorter than a header: read as a plain file.
    const uint8_t shortFile[] = {0x00, 0xC0, 0x60};
    CPU::CSMem small(TBuffer(shortFile, 3), u"tiny.p00");
    EXPECT_TRUE(file.LoadHostFile(small, true));
    EXPECT_EQ(file.Data().Size(), 3u);
}

TEST(CbmFile, CopyIsCutAtTheRoomAndBasicPointersFollowTheLength) {
    std::vector<uint8_t> bytes(2 + 300);
    bytes[0] = 0x01;
    bytes[1] = 0x08;
    for (size_t i = 2; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    CPU::CSMem stream(TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), u"p.prg");
    CPU::TCbmFile file;
    ASSERT_TRUE(file.LoadHostFile(stream, true));
    std::vector<uint8_t> ram(65536, 0);
    EXPECT_EQ(file.CopyToMemory(2, ram.data() + 0x0801, 65536 - 0x0801), 300u);
    EXPECT_EQ(ram[0x0801], 2);
    EXPECT_EQ(file.CopyToMemory(2, ram.data() + 0xFFF0, 16), 16u);
    file.SetBasicPointers(ram.data(), 2);
    const uint32_t end = 0x0801 + 300;
    for (uint32_t p : {0x2Du, 0x2Fu, 0x31u, 0xAEu}) {
        EXPECT_EQ(ram[p], end & 0xFF) << p;
        EXPECT_EQ(ram[p + 1], end >> 8) << p;
    }
}

} // namespace
