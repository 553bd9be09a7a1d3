// Tunes played on the whole machine: the init routine's song, the play rate the driver's
// timer gives, the interrupt entry for tunes that switch the KERNAL off, tunes with an
// interrupt of their own, the chips quieted before the tune starts, stereo for two chips,
// and sidplayfp reading the same fixtures.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "machine/interfaces/rom_module.h"
#include "media/psid/tune_driver.h"
#include "tests/media/psid/tune_rig.h"

namespace {

using CPU::PsidFile;
using psid_test::kCountingTune;
using psid_test::tTuneSpec;

class TunePlayTest : public psid_test::TuneTest {};

TEST_F(TunePlayTest, InitGetsTheSongLessOneAndPlayRunsAtTheTimersRate) {
    tTuneSpec spec = CountingSpec(3, 2);
    spec.speed = 0x00000004; // song 3 at 60 Hz
    PsidFile tune = MakePsid(spec, kCountingTune);
    struct tCase {
        int32_t song;
        int32_t started;
        uint32_t rate;
    } cases[] = {{1, 1, 50}, {-1, 2, 50}, {3, 3, 60}, {0, 1, 50}, {200, 1, 50}};
    for (const tCase& c : cases) {
        Play(tune, c.song, true);
        EXPECT_EQ(menu->CurrentSong(), c.started) << "song " << c.song;
        const uint32_t rate = PlaysPerSecond();
        EXPECT_EQ(Memory().Peek(psid_test::kInitA), c.started - 1) << "song " << c.song;
        EXPECT_GE(rate, c.rate - 1) << "song " << c.song;
        EXPECT_LE(rate, c.rate + 1) << "song " << c.song;
    }
    // The "PSID" tune with a play address runs on the marker cartridge's all-RAM map.
    ASSERT_NE(Memory().Cartridge(), nullptr);
    EXPECT_EQ(Memory().Cartridge()->Type(), CPU::IRomModule::kTypeSid);
    EXPECT_EQ(menu->DriverAddress(), 0x0200);
}

TEST_F(TunePlayTest, APsidTuneThatSwitchesTheKernalOffPlaysThroughTheEntryAtD51) {
    tTuneSpec spec = CountingSpec(1, 1);
    const std::string source = std::string(kCountingTune) + R"(
* = $1100
        lda #$35        ; BASIC and KERNAL off, I/O on
        sta $01
        jmp init        ; on to the counting init
)";
    spec.init = 0x1100;
    PsidFile tune = MakePsid(spec, source);
    Play(tune, 1, true);
    const uint16_t d = menu->DriverAddress();
    for (uint16_t v : {0xFFFA, 0xFFFC, 0xFFFE})
        EXPECT_EQ(RamWord(v), d + CPU::kDriverEntry) << std::hex << v;
    EXPECT_EQ(RamWord(0x0316), d + CPU::kDriverInstaller);
    const uint32_t rate = PlaysPerSecond();
    EXPECT_GE(rate, 49u);
    EXPECT_LE(rate, 51u);
    // The installer pointed the IRQ vector at the handler.
    EXPECT_EQ(RamWord(0x0314), d);
}

TEST_F(TunePlayTest, ATuneWithoutAPlayAddressRunsItsOwnInterrupt) {
    tTuneSpec spec;
    spec.songs = 1;
    spec.play = 0;
    const char* source = R"(
* = $1000
init    sei
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #0
        sta $03
        sta $04
        cli
        rts
irq     inc $03
        bne +
        inc $04
+       lda $dc0d
        jmp $ea81       ; the KERNAL's end of interrupt: Y, X, A and RTI
)";
    PsidFile tune = MakePsid(spec, source);
    Play(tune, 1, true);
    // No marker cartridge: the KERNAL's interrupt entry leads to the tune's handler.
    EXPECT_EQ(Memory().Cartridge(), nullptr);
    const uint16_t d = menu->DriverAddress();
    EXPECT_EQ(Memory().Peek(d), 0x4C);
    EXPECT_EQ(RamWord(uint16_t(d + 1)), d);
    const uint32_t rate = PlaysPerSecond();
    EXPECT_GE(rate, 49u);
    EXPECT_LE(rate, 51u);
    // The processor waits in the driver's jump between interrupts.
    const uint16_t pc = Cpu().Registers().pc;
    EXPECT_TRUE(pc == d || (pc >= 0xE000) || (pc >= 0x1000 && pc < 0x1100)) << std::hex << pc;
}

TEST_F(TunePlayTest, TheChipsAreQuietedBeforeTheTuneStarts) {
    Boot();
    // The machine at READY with every interrupt source armed: CIA 1 timer A (the KERNAL's),
    // CIA 1 timer B, CIA 2 timer A on the NMI, the VIC-II's raster interrupt.
    auto poke = [&](uint16_t address, uint8_t value) { Memory().WriteByte(address, value); };
    poke(0xDC06, 0x00);
    poke(0xDC07, 0x10);
    poke(0xDC0D, 0x83);
    poke(0xDC0F, 0x11);
    poke(0xDD04, 0x00);
    poke(0xDD05, 0x08);
    poke(0xDD0D, 0x81);
    poke(0xDD0E, 0x11);
    poke(0xD012, 0x40);
    poke(0xD01A, 0x01);
    PsidFile tune = MakePsid(CountingSpec(1, 1), kCountingTune);
    // The page's set-up alone, on the running machine (no reset before it).
    menu->SetTune(tune, 1, false);
    EXPECT_EQ(Memory().Peek(0xD01A) & 0x0F, 0);
    for (uint16_t control : {0xDC0E, 0xDC0F, 0xDD0E, 0xDD0F})
        EXPECT_EQ(Memory().Peek(control), 0x08) << std::hex << control;
    EXPECT_EQ(Memory().Ram()[0x0000], 0x2F);
    EXPECT_EQ(Memory().Ram()[0x0001], 0x37);
    // The processor starts in the init routine with the driver's BRK as its return.
    EXPECT_EQ(Cpu().Registers().pc, psid_test::kCountingInit);
    EXPECT_EQ(Cpu().Registers().sp, 0xFD);
    EXPECT_EQ(RamWord(0x01FE) + 1, menu->DriverAddress() + CPU::kDriverAfterInit);
    // Any source left armed would run the handler, and with it play, more often.
    const uint32_t rate = PlaysPerSecond();
    EXPECT_GE(rate, 49u);
    EXPECT_LE(rate, 51u);
}

TEST_F(TunePlayTest, SecondFormTunesRunOnThePlainMachine) {
    // A tune of the second form with a play address: its driver goes to $0800, the KERNAL
    // stays in place (its interrupt entry reaches the installer), the raster line is $137.
    tTuneSpec spec = CountingSpec(3, 1);
    spec.magic = "RSID";
    spec.flags = 0x02; // a BASIC tune: its song goes to $030C
    PsidFile tune = MakePsid(spec, kCountingTune);
    Play(tune, 3, true);
    EXPECT_EQ(Memory().Cartridge(), nullptr);
    EXPECT_EQ(menu->DriverAddress(), 0x0800);
    EXPECT_EQ(Memory().Peek(0x030C), 2);
    for (uint16_t v : {0xFFFA, 0xFFFC, 0xFFFE})
        EXPECT_NE(RamWord(v), 0x0800 + CPU::kDriverEntry) << "no interrupt entry of its own";
    const uint32_t rate = PlaysPerSecond();
    EXPECT_GE(rate, 59u); // the second form plays at 60 Hz
    EXPECT_LE(rate, 61u);
}

TEST_F(TunePlayTest, ATuneWithTwoChipsTurnsStereoOn) {
    tTuneSpec two = CountingSpec(1, 1);
    two.version = 3;
    two.secondSid = 0x42;
    PsidFile stereo = MakePsid(two, kCountingTune);
    PsidFile mono = MakePsid(CountingSpec(1, 1), kCountingTune);
    Play(stereo, 1, true);
    ASSERT_NE(board->Sid().Chained(), nullptr);
    Play(mono, 1, true);
    EXPECT_EQ(board->Sid().Chained(), nullptr);
}

TEST_F(TunePlayTest, SidplayfpReadsTheSameTitleAuthorReleaseAndSongs) {
    PSID_NEEDS("sidplayfp");
    struct tCase {
        const char* name;
        const char* author;
        const char* released;
        uint16_t songs, start, version;
    } cases[] = {{"Counting", "The Ombrel Tests", "2024 Ombrel", 3, 2, 2},
                 {"One Song", "Somebody Else", "1985 Nobody", 1, 1, 1},
                 {"Seventeen", "A", "B", 17, 17, 3}};
    for (const tCase& c : cases) {
        tTuneSpec spec = CountingSpec(c.songs, c.start);
        spec.name = c.name;
        spec.author = c.author;
        spec.released = c.released;
        spec.version = c.version;
        keepFiles = true;
        const PsidFile tune = MakePsid(spec, kCountingTune);
        ASSERT_TRUE(tune.IsValid());
        int status = 0;
        const std::string out = media_test::Run(
            "sidplayfp -t1 -w'" + folder.File("out.wav") + "' '" + files.back() + "' 2>&1", status);
        EXPECT_EQ(status, 0) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("Title +: ([^\r\n|]*?) *[\r\n|]"))) << out;
        EXPECT_EQ(m[1].str(), tune.Name());
        ASSERT_TRUE(std::regex_search(out, m, std::regex("Author +: ([^\r\n|]*?) *[\r\n|]")));
        EXPECT_EQ(m[1].str(), tune.Author());
        ASSERT_TRUE(std::regex_search(out, m, std::regex("Released +: ([^\r\n|]*?) *[\r\n|]")));
        EXPECT_EQ(m[1].str(), tune.Released());
        ASSERT_TRUE(std::regex_search(out, m, std::regex("tune (\\d+)/(\\d+)\\[(\\d+)\\]"))) << out;
        EXPECT_EQ(std::stoul(m[2].str()), tune.SongCount());
        EXPECT_EQ(std::stoul(m[3].str()), tune.StartSongField());
        EXPECT_EQ(std::stoi(m[1].str()), tune.ResolveSong(PsidFile::kStartSong));
    }
}

} // namespace
