#include "frontend/loop/debug_cartridge.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/memory/memory.h"

namespace Ombrel {
namespace {

struct tQuit {
    int calls = 0;
    int code = -1;
    static void On(void* self, int code) {
        auto* q = static_cast<tQuit*>(self);
        ++q->calls;
        q->code = code;
    }
};

TEST(DebugCartridge, IsACrtHeadOfTheDebugTypeWithInactiveLines) {
    std::unique_ptr<CPU::CSMem> stream = MakeDebugCartridge();
    const TBuffer bytes = stream->ReadAll();
    ASSERT_EQ(bytes.Size(), 64u);
    // Header length and hardware type, big-endian as in a CRT file.
    EXPECT_EQ((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19], 64);
    EXPECT_EQ((bytes[22] << 8) | bytes[23], 4099);
    EXPECT_EQ(bytes[24], 1);
    EXPECT_EQ(bytes[25], 1);
}

TEST(DebugCartridge, LoadedIntoTheMemoryMapAByteAtD7FFPostsItAsExitCode) {
    CPU::CMemory memory;
    memory.AllocateRam();
    std::vector<uint8_t> rom(8192, 0xEA);
    memory.LoadRomBytes(CPU::kBankBasic, rom.data(), 8192);
    memory.LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
    memory.PowerOn();
    tQuit quit;
    memory.SetQuitHandler(tQuit::On, &quit);

    std::unique_ptr<CPU::CSMem> stream = MakeDebugCartridge();
    ASSERT_TRUE(memory.LoadCrtStream(stream.get()));
    ASSERT_NE(memory.Cartridge(), nullptr);
    EXPECT_EQ(memory.Cartridge()->Type(), 4099u);
    // Lines inactive: BASIC and KERNAL still show.
    EXPECT_EQ(memory.ReadByte(0xA000), 0xEA);
    EXPECT_EQ(memory.ReadByte(0xE000), 0xEA);

    memory.WriteByte(0xD7FE, 1);
    EXPECT_EQ(quit.calls, 0);
    memory.WriteByte(0xD7FF, 7);
    EXPECT_EQ(quit.calls, 1);
    EXPECT_EQ(quit.code, 7);
}

} // namespace
} // namespace Ombrel
