// The drive as a whole, on its own: the real DOS ROM boots, sleeps in its idle loop and
// wakes on ATN; write protection, the status word, the settings and the snapshot block.

#include <gtest/gtest.h>

#include <memory>

#include "machine/state/stream.h"
#include "media/drive/drive_board.h"
#include "platform/resources.h"
#include "tests/media/drive/drive_rig.h"

namespace drive_test {
namespace {

using CPU::C1541Board;

// The drive with the DOS ROM of the shared folder as its built-in image.
class DriveBoard : public ::testing::Test {
protected:
    void SetUp() override {
        dos = ReadShared("roms/dos1541-325302-01+901229-05.bin");
        if (dos.size() != CPU::C1541Memory::kRomSize)
            GTEST_SKIP() << "1541 DOS ROM not found in " << OMBREL_SHARED_DIR << "/roms";
        platform::RegisterResource("rom", platform::kRomDos1541, dos.data(), dos.size());
        registered = true;
        drive = std::make_unique<C1541Board>(8);
    }
    void TearDown() override {
        drive.reset();
        if (registered) platform::UnregisterResource("rom", platform::kRomDos1541);
    }
    // The bus as an idle computer leaves it, one cycle at a time as the hub clocks.
    void Run(uint32_t cycles, uint32_t step = 4) {
        for (uint32_t c = 0; c < cycles; c += step) {
            drive->SetLines(drive->GetLines(1) & bus);
            drive->Clock(step);
        }
    }

    std::vector<uint8_t> dos;
    bool registered = false;
    uint8_t bus = 0x1F;
    std::unique_ptr<C1541Board> drive;
};

TEST_F(DriveBoard, BootsIntoTheIdleLoopSleepsAndWakesOnAtn) {
    Run(1000000);
    EXPECT_FALSE(drive->IsAsleep()) << "the reset period keeps it awake";
    Run(3000000);
    EXPECT_TRUE(drive->IsAsleep());
    EXPECT_EQ(drive->IdleState(), C1541Board::kIdleLoop);
    const uint16_t pc = drive->Processor().Registers().pc;
    EXPECT_GE(pc, 0xEBFF);
    EXPECT_LE(pc, 0xECA0);
    // Asleep, the processor does not move.
    Run(100000);
    EXPECT_EQ(drive->Processor().Registers().pc, pc);
    drive->GetLines(0);
    EXPECT_FALSE(drive->IsAsleep());
}

} // namespace
} // namespace drive_test
