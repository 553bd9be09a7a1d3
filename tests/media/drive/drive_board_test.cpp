// The drive as a whole, on its own: the real DOS ROM boots, sleeps in its idle loop and
// wakes on ATN; write protection, the status word, the settings and the snapshot block.

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

#include "machine/state/stream.h"
#include "media/disk/disk64.h"
#include "media/drive/drive_board.h"
#include "platform/resources.h"
#include "tests/media/drive/drive_rig.h"

namespace drive_test {
namespace {

using CPU::C1541Board;
using CPU::CMOS6522;

// A clock that moves only when the test says so: one tick per millisecond.
class TManualClock : public IClock {
public:
    int64_t Counter() const override { return now; }
    double TicksPerMs() const override { return 1.0; }
    int64_t now = 1000;
};

// The drive with the DOS ROM of the shared folder as its built-in image.
class DriveBoard : public ::testing::Test {
protected:
    void SetUp() override {
        dos = ReadShared("roms/dos1541-325302-01+901229-05.bin");
        if (dos.size() != CPU::C1541Memory::kRomSize)
            GTEST_SKIP() << "1541 DOS ROM not found in " << OMBREL_SHARED_DIR << "/roms";
        platform::RegisterResource("rom", platform::kRomDos1541, dos.data(), dos.size());
        registered = true;
        drive = std::make_unique<C1541Board>(8, &clock);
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

    // Runs a processor from an address of the ROM for one step: a trap fires there.
    void StepAt(uint16_t pc) {
        drive->Processor().SetPc(pc);
        drive->Processor().Step();
        drive->Processor().TakeStepCycles();
        drive->Processor().Step();
        drive->Processor().TakeStepCycles();
    }
    uint8_t Ram(uint16_t address) { return drive->DriveMemory().RamByte(address); }
    void SetRam(uint16_t address, uint8_t value) {
        drive->DriveMemory().SetRamByte(address, value);
    }
    // The write-protect sense as the DOS reads it: PB4 of VIA 2 (1 = writable).
    bool Writable() {
        return (drive->DriveMemory().Peek(0x1C00) & CMOS6522::kHeadWriteEnable) != 0;
    }

    std::vector<uint8_t> dos;
    bool registered = false;
    uint8_t bus = 0x1F;
    TManualClock clock;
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

// The cycle account holds whatever a caller hands over at once (millionths of 40,000
// cycles do not fit 32 bits): the drive runs the same instructions in big clocks as in
// small ones.
TEST_F(DriveBoard, BigClocksRunAsSmallOnes) {
    C1541Board big(8, &clock);
    for (int i = 0; i < 25; ++i)
        big.Clock(40000);
    for (int i = 0; i < 250000; ++i)
        drive->Clock(4);
    EXPECT_EQ(big.Processor().Registers().pc, drive->Processor().Registers().pc);
    EXPECT_EQ(big.Processor().Registers().sp, drive->Processor().Registers().sp);
    for (uint16_t a = 0; a < 0x800; ++a)
        ASSERT_EQ(big.DriveMemory().RamByte(a), drive->DriveMemory().RamByte(a)) << a;
    EXPECT_EQ(big.Vias().Timer(CMOS6522::kVia2T1).counter,
              drive->Vias().Timer(CMOS6522::kVia2T1).counter);
}

TEST_F(DriveBoard, IdleModeZeroNeverSleeps) {
    CPU::tDriveSettings settings;
    settings.idleMode = 0;
    ASSERT_TRUE(drive->SetRomFile(&settings));
    Run(5000000);
    EXPECT_FALSE(drive->IsAsleep());
    const uint16_t pc = drive->Processor().Registers().pc;
    Run(1000);
    EXPECT_NE(drive->Processor().Registers().pc, pc) << "the DOS keeps running";
}

TEST_F(DriveBoard, BusChangeWakesAMotorOffSleepAndAtnWakesAnySleep) {
    Run(4000000);
    ASSERT_TRUE(drive->IsAsleep());
    // A bus change alone does not wake the idle-loop sleep.
    bus = 0x1F & ~CMOS6522::kLineClk;
    Run(100);
    EXPECT_TRUE(drive->IsAsleep());
    drive->GetLines(0);
    EXPECT_EQ(drive->IdleState(), 0);
}

// A disk going in after the reset period: the sense reads protected for 50,000 cycles,
// then writable until 100,000, then as the setting says.
TEST_F(DriveBoard, DiskChangeGivesTheWriteProtectPulse) {
    const struct {
        uint32_t protection;
        bool afterPulse; // writable
    } cases[] = {{C1541Board::kProtectOff, true},
                 {C1541Board::kProtectNotch, false},
                 {C1541Board::kProtectFull, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protection);
        drive = std::make_unique<C1541Board>(8, &clock);
        drive->SetWriteProtection(c.protection);
        Run(1300000);
        ASSERT_EQ(drive->CyclesSinceReset(), -1);
        EXPECT_EQ(Writable(), c.afterPulse);
        drive->Disk().SetMediumChanged(true);
        Run(4);
        EXPECT_FALSE(Writable()) << "covered";
        EXPECT_EQ(drive->IdleState(), 1) << "the pulse keeps the drive awake";
        Run(49992);
        EXPECT_FALSE(Writable());
        Run(8);
        EXPECT_TRUE(Writable()) << "uncovered from 50,000 cycles";
        Run(49988);
        EXPECT_TRUE(Writable());
        Run(8);
        EXPECT_EQ(Writable(), c.afterPulse) << "the setting from 100,000";
        EXPECT_EQ(drive->DiskChangePulse(), -1);
    }
}

TEST_F(DriveBoard, NoPulseDuringTheResetPeriod) {
    Run(1000);
    drive->Disk().SetMediumChanged(true);
    Run(20000);
    EXPECT_EQ(drive->DiskChangePulse(), -1);
    EXPECT_FALSE(drive->Vias().writeProtected);
}

TEST_F(DriveBoard, StatusWordShowsTheTrackAndWithTheLedTheActivity) {
    CPU::Disk64Dos d64;
    d64.NewFormatted("status");
    ASSERT_TRUE(drive->Disk().SetImage(d64, -1));
    Run(2000000);
    // Half track 36 and 37 are track 18.
    for (uint8_t phase : {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2,
                          3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}) {
        drive->DriveMemory().Peek(0x1C00);
        CPU::tAddress a{0x1C00};
        drive->DriveMemory().Write(&a, phase);
        drive->Head().Tick(1);
    }
    EXPECT_EQ(drive->Head().HalfTrack(), 37);
    EXPECT_EQ(drive->StatusWord(), 18u);
    CPU::tAddress orb{0x1C00};
    drive->DriveMemory().Write(&orb, uint8_t(CMOS6522::kHeadLed | 3));
    EXPECT_EQ(drive->StatusWord(), C1541Board::kStatusLed | 18u);
    drive->Vias().fastLoadingActive = true;
    drive->SetWriteProtection(C1541Board::kProtectNotch);
    drive->Head().OnHeadMode(0);
    EXPECT_EQ(drive->StatusWord(), C1541Board::kStatusLed | C1541Board::kStatusFast |
                                       C1541Board::kStatusWriting |
                                       C1541Board::kStatusWriteRefused | 18u);
}

TEST_F(DriveBoard, LightLitHalfASecondIsBusyAndOutOneAndAHalfIsQuiet) {
    std::vector<intptr_t> events;
    struct TRecorder {
        std::vector<intptr_t>* events;
        intptr_t On(intptr_t v) {
            events->push_back(v);
            return 0;
        }
    } recorder{&events};
    Run(100); // past the reset, which empties the list
    drive->Events().Add(TCallback::Of<&TRecorder::On>(&recorder));
    CPU::tAddress ddrb{0x1C02}, orb{0x1C00};
    drive->DriveMemory().Write(&ddrb, 0x6F);
    // The light is looked at every 25,000 calls: lit, timed from the first look.
    auto looks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            drive->DriveMemory().Write(&orb, CMOS6522::kHeadLed);
            for (uint32_t c = 0; c < C1541Board::kLightCheckCalls; ++c)
                drive->Clock(1);
        }
    };
    looks(1);
    clock.now += 499;
    looks(1);
    EXPECT_TRUE(events.empty());
    clock.now += 1;
    looks(1);
    EXPECT_EQ(events, std::vector<intptr_t>{0});
    EXPECT_TRUE(drive->GetFlag());
    // Out: quiet once 1500 ms passed since the busy timer last restarted.
    drive->DriveMemory().Write(&orb, 0);
    for (uint32_t c = 0; c < C1541Board::kLightCheckCalls; ++c)
        drive->Clock(1);
    EXPECT_EQ(events.size(), 1u);
    clock.now += 1500;
    for (uint32_t c = 0; c < C1541Board::kLightCheckCalls; ++c)
        drive->Clock(1);
    EXPECT_EQ(events, (std::vector<intptr_t>{0, 1}));
    EXPECT_FALSE(drive->GetFlag());
}

TEST_F(DriveBoard, UserRomFileRunsWithoutTrapsAndAMissingOneFallsBack) {
    // A user ROM of a JMP loop at $E000, reset vector to it.
    std::vector<uint8_t> rom(CPU::C1541Memory::kRomSize, 0xEA);
    rom[0x2000] = 0x4C;
    rom[0x2001] = 0x00;
    rom[0x2002] = 0xE0;
    rom[0x3FFC] = 0x00;
    rom[0x3FFD] = 0xE0;
    char path[] = "/tmp/ombrel-drive-rom-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, rom.data(), rom.size()), ssize_t(rom.size()));
    close(fd);
    CPU::tDriveSettings settings;
    for (size_t i = 0; path[i]; ++i)
        settings.romPath[i] = char16_t(path[i]);
    ASSERT_TRUE(drive->SetRomFile(&settings));
    CPU::tAddress e000{0xE000};
    EXPECT_FALSE(drive->DriveMemory().IsKernalAt(&e000, true)) << "a user ROM is no built-in one";
    EXPECT_EQ(drive->Processor().TrapCount(), 0u) << "the idle traps are off";
    drive->Reset(true); // the reset loads the file again
    Run(100);
    EXPECT_GE(drive->Processor().Registers().pc, 0xE000);
    EXPECT_LE(drive->Processor().Registers().pc, 0xE003);
    unlink(path);

    // The same path again changes nothing; a path that cannot be read is the built-in ROM.
    settings.romPath[1] = u'x';
    ASSERT_TRUE(drive->SetRomFile(&settings));
    EXPECT_TRUE(drive->DriveMemory().IsKernalAt(&e000, true));
    EXPECT_EQ(drive->Processor().TrapCount(), 2u);
}

// The fast byte of Compatible mode is taken where the DOS's bit loop begins; the drive
// waits there while the computer has not taken the last one.
TEST_F(DriveBoard, CompatibleHandsTheChannelByteOver) {
    drive->SetFastLoading(C1541Board::kFastCompatible);
    SetRam(0x82, 2);
    SetRam(0x0240, 0x42);
    SetRam(0x98, 8);
    StepAt(0xE95C);
    EXPECT_EQ(drive->Processor().Registers().pc, 0xE987);
    EXPECT_EQ(Ram(0x0240), 0);
    EXPECT_EQ(Ram(0x98), 0);
    EXPECT_TRUE(drive->Vias().fastLoadingActive);
    SetRam(0x0240, 0x43);
    StepAt(0xE95C);
    EXPECT_EQ(drive->Processor().Registers().pc, 0xE95C) << "waits for the computer";
    EXPECT_EQ(drive->TakeEvent(), 0x42);
    EXPECT_EQ(drive->TakeEvent(), -1);
}

// The computer that leaves a byte and asserts ATN (UNTALK after the last byte it wanted)
// finds the drive in its ATN service, and the channel's next byte is the one it left.
// Compatible hands a byte over and goes on: a byte the computer acknowledged without
// taking it is dropped, the one the DOS fetched after it stays. Super Fast waits for the
// byte to be taken before the DOS goes on: one left stays in its channel.
TEST_F(DriveBoard, ByteTrapsGiveWayToAtn) {
    drive->SetFastLoading(C1541Board::kFastCompatible);
    SetRam(0x82, 3);
    SetRam(0x0241, 0x30);
    StepAt(0xE95C);
    ASSERT_EQ(drive->Vias().pendingFastByte, 0x30);
    EXPECT_EQ(Ram(0x0241), 0);
    SetRam(0x0241, 0x31); // the DOS went on and fetched the next byte
    StepAt(0xE95C);
    EXPECT_EQ(drive->Processor().Registers().pc, 0xE95C) << "waits for the computer";
    drive->SetLines(0x1F & ~CMOS6522::kLineAtn);
    StepAt(0xE95C);
    EXPECT_EQ(drive->Processor().Registers().pc, 0xE94E);
    EXPECT_EQ(drive->Vias().pendingFastByte, -1);
    EXPECT_EQ(Ram(0x0241), 0x31) << "the next byte is kept";
    drive->SetLines(0x1F);

    drive->SetFastLoading(C1541Board::kFastSuper);
    SetRam(0x0241, 0x30);
    SetRam(0xF5, 0x08);
    StepAt(0xE919);
    ASSERT_EQ(drive->Vias().pendingFastByte, 0x30);
    EXPECT_EQ(drive->Processor().Registers().pc, 0xE919) << "waits until it is taken";
    EXPECT_EQ(Ram(0x0241), 0x30);
    drive->SetLines(0x1F & ~CMOS6522::kLineAtn);
    StepAt(0xE919);
    EXPECT_EQ(drive->Processor().Registers().pc, 0xE916);
    EXPECT_EQ(drive->Vias().pendingFastByte, -1);
    EXPECT_EQ(Ram(0x0241), 0x30) << "the byte is still the channel's next";
    drive->SetLines(0x1F);
    // The next talk hands the same byte over.
    StepAt(0xE919);
    EXPECT_EQ(drive->TakeEvent(), 0x30);
}

// Super Fast marks the file's last byte, and the DOS goes on past the handshake only
// once the computer has taken the byte.
TEST_F(DriveBoard, SuperFastMarksTheLastByte) {
    drive->SetFastLoading(C1541Board::kFastSuper);
    for (uint8_t status : {0x08, 0x00}) {
        SetRam(0x82, 1);
        SetRam(0x023F, 0x99);
        SetRam(0x98, 5);
        SetRam(0xF3, status);
        StepAt(0xE919);
        EXPECT_EQ(drive->Processor().Registers().pc, 0xE919);
        StepAt(0xE919);
        EXPECT_EQ(drive->Processor().Registers().pc, 0xE919) << "not taken yet";
        EXPECT_EQ(drive->TakeEvent(), status ? 0x99 : 0x10099);
        StepAt(0xE919);
        EXPECT_EQ(drive->Processor().Registers().pc, 0xE991);
        EXPECT_EQ(Ram(0x023F), 0);
        EXPECT_EQ(Ram(0x98), 0);
        EXPECT_EQ(drive->Processor().Registers().x, 1);
    }
    // Off: no byte trap, and no byte left pending.
    drive->SetFastLoading(C1541Board::kFastOff);
    StepAt(0xE95C);
    EXPECT_NE(drive->Processor().Registers().pc, 0xE987);
}

// Super Fast: a sector read by the DOS comes straight from the sector image, with the
// job's OK; a sector the image lacks or marks bad takes the DOS's own road.
TEST_F(DriveBoard, SuperFastSectorReadComesFromTheImage) {
    std::vector<uint8_t> image(CPU::Disk64Dos::kImage35Errors, 0);
    const int64_t at = CPU::Disk64Dos::SectorOffset(17, 3);
    for (int i = 0; i < 256; ++i)
        image[size_t(at) + i] = uint8_t(i ^ 0x5A);
    image[CPU::Disk64Dos::kImage35 + size_t(at / 256) + 1] = 5; // 17/4: a data block error
    CPU::Disk64Dos d64;
    d64.ResetImage(image.data(), uint32_t(image.size()));
    ASSERT_TRUE(drive->Disk().SetImage(d64, -1));
    drive->SetFastLoading(C1541Board::kFastSuper);
    drive->Vias().fastLoadingActive = true;
    const struct {
        uint8_t sector;
        bool fromImage;
    } cases[] = {{3, true}, {4, false}, {30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sector));
        SetRam(0x3D, 1);    // job of buffer 1
        SetRam(0x14, 0x41); // its ID
        SetRam(0x15, 0x42);
        SetRam(0x32, 0x08); // track and sector at $0008
        SetRam(0x33, 0x00);
        SetRam(0x08, 17);
        SetRam(0x09, c.sector);
        SetRam(0x30, 0x00); // buffer $0400
        SetRam(0x31, 0x04);
        SetRam(0x0400, 0xEE);
        drive->Processor().SetSp(0xFF);
        StepAt(0xF4D1);
        if (c.fromImage) {
            EXPECT_EQ(drive->Processor().Registers().pc, 0xF505);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(Ram(uint16_t(0x0400 + i)), uint8_t(i ^ 0x5A)) << i;
            EXPECT_EQ(Ram(0x16), 0x41);
            EXPECT_EQ(Ram(0x17), 0x42);
            EXPECT_EQ(Ram(0x18), 17);
            EXPECT_EQ(Ram(0x19), c.sector);
        } else {
            EXPECT_EQ(drive->Processor().Registers().pc, 0xF50A);
            EXPECT_EQ(drive->Processor().Registers().sp, 0xFD) << "the JSR's return address";
            EXPECT_EQ(Ram(0x01FF), 0xF4);
            EXPECT_EQ(Ram(0x01FE), 0xD3);
            EXPECT_EQ(Ram(0x0400), 0xEE);
        }
    }
}

TEST_F(DriveBoard, StateRoundTripsAndFullProtectionComesBackAsNotch) {
    CPU::Disk64Dos d64;
    d64.NewFormatted("state");
    ASSERT_TRUE(drive->Disk().SetImage(d64, -1));
    drive->SetWriteProtection(C1541Board::kProtectFull);
    drive->SetFlag(7);
    Run(1500000);
    CPU::CSMem out;
    out.SetVersion(6);
    out.SetTag(9);
    drive->SaveState(&out);
    EXPECT_EQ(out.GetTag(), 9) << "the caller's tag comes back";
    out.Flush();

    C1541Board other(8, &clock);
    CPU::CSMem in(out.ReadAll());
    in.SetVersion(6);
    in.SetTag(9);
    other.LoadState(&in);
    ASSERT_FALSE(in.Failed());
    EXPECT_EQ(in.GetTag(), 9);
    EXPECT_EQ(other.WriteProtection(), C1541Board::kProtectNotch);
    EXPECT_EQ(other.DeviceFlag(), 7);
    EXPECT_EQ(other.Processor().Registers().pc, drive->Processor().Registers().pc);
    EXPECT_EQ(other.CyclesSinceReset(), -1);
    EXPECT_FALSE(other.Disk().MediumChanged()) << "no disk change for the DOS to see";
    for (uint16_t a = 0; a < 0x800; ++a)
        ASSERT_EQ(other.DriveMemory().RamByte(a), drive->DriveMemory().RamByte(a)) << a;

    // A block cut short is refused.
    TBuffer bytes = out.ReadAll();
    CPU::CSMem cut(bytes.Mid(0, bytes.Size() / 2));
    cut.SetVersion(6);
    C1541Board third(8, &clock);
    third.LoadState(&cut);
    EXPECT_TRUE(cut.Failed());
}

} // namespace
} // namespace drive_test
