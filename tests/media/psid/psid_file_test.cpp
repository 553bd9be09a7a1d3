// PsidFile read from files that Python's struct module packs: validity, the 60 Hz rule,
// song numbers, the load address, the chip count, the texts and the copy into RAM.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/state/stream.h"
#include "media/psid/psid_file.h"
#include "tests/media/psid/psid_fixtures.h"

namespace {

using CPU::PsidFile;
using psid_test::tTuneSpec;

using PsidFileTest = psid_test::PsidTest;

TEST_F(PsidFileTest, VersionAndDataOffsetMustAgree) {
    struct tCase {
        uint16_t version;
        int dataOffset;
        int headerBytes;
        size_t cut; // bytes kept of the file, 0 = all
        bool valid;
    } cases[] = {
        {1, 0x76, 0x76, 0, true},    {1, 0x7C, 0x7C, 0, false},    {2, 0x7C, 0x7C, 0, true},
        {2, 0x76, 0x76, 0, false},   {3, 0x7C, 0x7C, 0, true},     {4, 0x7C, 0x7C, 0, true},
        {0, 0x76, 0x76, 0, false},   {5, 0x7C, 0x7C, 0, false},    {2, 0x7C, 0x7C, 0x7B, false},
        {2, 0x7C, 0x7C, 0x7C, true}, {1, 0x76, 0x76, 0x20, false},
    };
    std::vector<tTuneSpec> specs;
    for (const tCase& c : cases) {
        tTuneSpec spec;
        spec.version = c.version;
        spec.dataOffset = c.dataOffset;
        spec.headerBytes = c.headerBytes;
        spec.data = {0xEA, 0x60};
        specs.push_back(spec);
    }
    const auto files = psid_test::MakeTunes(folder, specs);
    for (size_t i = 0; i < files.size(); ++i) {
        const tCase& c = cases[i];
        std::vector<uint8_t> bytes = files[i];
        if (c.cut) bytes.resize(c.cut);
        PsidFile tune;
        tune.LoadBuffer(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(tune.IsValid(), c.valid)
            << "version " << c.version << " offset " << c.dataOffset << " cut " << c.cut;
    }
    // The magic is not the validity check's business; an empty file is invalid.
    tTuneSpec other;
    other.magic = "RSID";
    other.data = {0x60};
    const PsidFile second = Tune(other);
    EXPECT_TRUE(second.IsValid());
    EXPECT_FALSE(second.HasMagic());
    PsidFile empty;
    empty.LoadBuffer(nullptr, 0);
    EXPECT_FALSE(empty.IsValid());
    // A load address of 0 needs the two data bytes that give it.
    tTuneSpec inData;
    inData.load = 0;
    inData.data = {0x00};
    tTuneSpec whole = inData;
    whole.data = {0x00, 0x10};
    const auto loads = Tunes({inData, whole});
    EXPECT_FALSE(loads[0].IsValid());
    EXPECT_TRUE(loads[1].IsValid());
}

TEST_F(PsidFileTest, SixtyHertzFromTheSpeedBitsTheFlagsAndTheMagic) {
    struct tCase {
        const char* magic;
        uint16_t version;
        uint16_t flags;
        uint32_t speed;
        uint16_t songs;
        int32_t song;
        bool sixty;
    } cases[] = {
        {"PSID", 2, 0, 0x00000002, 3, 2, true},
        {"PSID", 2, 0, 0x00000002, 3, 1, false},
        {"PSID", 2, 0, 0x00000002, 3, 3, false},
        {"PSID", 2, 0, 0x00000001, 3, -1, false}, // start song 2
        {"PSID", 2, 0, 0x00000002, 3, -1, true},
        {"PSID", 2, 0, 0x80000000, 40, 33, true}, // songs above 32 take bit 31
        {"PSID", 2, 0, 0x80000000, 40, 40, true},
        {"PSID", 2, 0, 0x80000000, 40, 31, false},
        {"PSID", 2, 0, 0x40000000, 40, 33, false},
        {"PSID", 2, 0x08, 0, 3, 1, true}, // NTSC flag: every song
        {"PSID", 2, 0x04, 0, 3, 1, false},
        {"PSID", 1, 0x08, 0, 3, 1, false}, // version 1 has no flags
        {"RSID", 2, 0, 0, 3, 1, true},     // the second form is always 60 Hz
    };
    std::vector<tTuneSpec> specs;
    for (const tCase& c : cases) {
        tTuneSpec spec;
        spec.magic = c.magic;
        spec.version = c.version;
        spec.flags = c.flags;
        spec.speed = c.speed;
        spec.songs = c.songs;
        spec.start = 2;
        spec.data = {0x60};
        // Version 1 has no flags field: the bytes where it would be are data.
        if (c.version == 1) spec.data.insert(spec.data.begin(), {0x00, uint8_t(c.flags)});
        specs.push_back(spec);
    }
    const std::vector<PsidFile> tunes = Tunes(specs);
    for (size_t i = 0; i < tunes.size(); ++i) {
        const tCase& c = cases[i];
        EXPECT_EQ(tunes[i].Uses60Hz(c.song), c.sixty)
            << c.magic << " v" << c.version << " flags " << c.flags << " speed " << c.speed
            << " song " << c.song;
    }
}

TEST_F(PsidFileTest, SongNumbersOutsideTheTuneBecomeOne) {
    tTuneSpec spec;
    spec.songs = 3;
    spec.start = 2;
    spec.data = {0x60};
    const PsidFile tune = Tune(spec);
    const int32_t cases[][2] = {{0, 1}, {200, 1}, {4, 1}, {-1, 2}, {1, 1}, {3, 3}, {-5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(tune.ResolveSong(c[0]), c[1]) << "song " << c[0];
    // A start song the tune does not have, and a tune without songs.
    tTuneSpec beyond = spec, none = spec;
    beyond.start = 7;
    none.songs = 0;
    none.start = 0;
    const auto odd = Tunes({beyond, none});
    EXPECT_EQ(odd[0].ResolveSong(-1), 1);
    EXPECT_EQ(odd[1].ResolveSong(-1), 1);
    EXPECT_EQ(odd[1].SongCount(), 0u);
}

TEST_F(PsidFileTest, LoadAddressFromTheHeaderOrTheFirstDataBytes) {
    tTuneSpec spec;
    spec.load = 0x2345;
    spec.data = {0xAA, 0xBB, 0xCC};
    PsidFile tune = Tune(spec);
    EXPECT_EQ(tune.LoadAddress(), 0x2345);
    EXPECT_EQ(tune.InitAddress(), 0x2345); // init 0: the load address
    std::vector<uint8_t> ram(0x10000, 0x11);
    EXPECT_EQ(tune.CopyToMemory(ram.data()), 3u);
    EXPECT_EQ(ram[0x2345], 0xAA);
    EXPECT_EQ(ram[0x2347], 0xCC);
    EXPECT_EQ(ram[0x2348], 0x11);

    spec.load = 0;
    spec.init = 0x1003;
    spec.data = {0x00, 0x10, 0xA9, 0x01, 0x60};
    tune = Tune(spec);
    EXPECT_EQ(tune.LoadAddress(), 0x1000);
    EXPECT_EQ(tune.InitAddress(), 0x1003);
    std::fill(ram.begin(), ram.end(), 0x11);
    EXPECT_EQ(tune.CopyToMemory(ram.data()), 3u);
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x1000, ram.begin() + 0x1004),
              (std::vector<uint8_t>{0xA9, 0x01, 0x60, 0x11}));
}

TEST_F(PsidFileTest, DataPastTheTopOfRamIsCut) {
    tTuneSpec spec;
    spec.load = 0xFF00;
    spec.data.assign(0x300, 0x5A);
    const PsidFile tune = Tune(spec);
    // One byte of room past the image catches a copy that runs over.
    std::vector<uint8_t> ram(0x10001, 0);
    EXPECT_EQ(tune.CopyToMemory(ram.data()), 0x100u);
    EXPECT_EQ(ram[0xFFFF], 0x5A);
    EXPECT_EQ(ram[0x10000], 0);
    EXPECT_EQ(ram[0xFEFF], 0);
}

TEST_F(PsidFileTest, SidCountFromTheExtraChipFields) {
    struct tCase {
        uint16_t version;
        uint8_t second, third;
        uint32_t count;
    } cases[] = {
        {2, 0x42, 0x42, 1}, {3, 0x42, 0x00, 2}, {3, 0x43, 0x00, 1}, {3, 0x50, 0x00, 2},
        {3, 0x00, 0x42, 1}, {4, 0x42, 0x50, 3}, {4, 0x00, 0x50, 2}, {4, 0x51, 0x41, 1},
    };
    std::vector<tTuneSpec> specs;
    for (const tCase& c : cases) {
        tTuneSpec spec;
        spec.version = c.version;
        spec.secondSid = c.second;
        spec.thirdSid = c.third;
        spec.data = {0x60};
        specs.push_back(spec);
    }
    const std::vector<PsidFile> tunes = Tunes(specs);
    for (size_t i = 0; i < tunes.size(); ++i)
        EXPECT_EQ(tunes[i].SidCount(), cases[i].count)
            << "v" << cases[i].version << " " << int(cases[i].second) << " " << int(cases[i].third);
}

TEST_F(PsidFileTest, TextsAndFieldsAsPacked) {
    tTuneSpec spec;
    spec.name = "A name of exactly thirty-two ch.";
    spec.author = "Someone";
    spec.released = "1987 Nobody";
    spec.songs = 17;
    spec.start = 5;
    spec.play = 0x1003;
    spec.data = {0x60, 0x00, 0x00, 0x60};
    const PsidFile tune = Tune(spec);
    EXPECT_EQ(tune.Name(), "A name of exactly thirty-two ch.");
    EXPECT_EQ(tune.Author(), "Someone");
    EXPECT_EQ(tune.Released(), "1987 Nobody");
    EXPECT_EQ(tune.SongCount(), 17u);
    EXPECT_EQ(tune.StartSongField(), 5);
    EXPECT_EQ(tune.PlayAddress(), 0x1003);
    EXPECT_TRUE(tune.HasMagic());
    EXPECT_FALSE(tune.IsBasicTune());

    // A tune of the second form with flags bit 1 is a BASIC program.
    tTuneSpec basic = spec, flagged = spec;
    basic.magic = "RSID";
    basic.flags = 0x02;
    flagged.flags = 0x02;
    const auto forms = Tunes({basic, flagged});
    EXPECT_TRUE(forms[0].IsBasicTune());
    EXPECT_FALSE(forms[1].IsBasicTune());
}

TEST_F(PsidFileTest, HeaderFieldsOfACutFileReadNothingPastItsEnd) {
    tTuneSpec spec;
    spec.version = 4;
    spec.songs = 0x0309;
    spec.secondSid = 0x42;
    spec.thirdSid = 0x50;
    std::vector<uint8_t> bytes = MakeTune(folder, spec);
    bytes.resize(0x0F); // inside the song count
    // A copy on the heap of exactly the kept bytes: a read past them is caught by ASan.
    PsidFile tune;
    tune.LoadBuffer(bytes.data(), uint32_t(bytes.size()));
    EXPECT_FALSE(tune.IsValid());
    EXPECT_EQ(tune.SongCount(), 0x0300u); // the low byte is cut off
    EXPECT_EQ(tune.SidCount(), 1u);
    EXPECT_EQ(tune.Name(), "");
    EXPECT_EQ(tune.DataLength(), 0u);
    std::vector<uint8_t> ram(0x10000, 0x33);
    EXPECT_EQ(tune.CopyToMemory(ram.data()), 0u);
}

TEST_F(PsidFileTest, LoadKeepsTheStreamsNameAndLoadBufferDropsIt) {
    tTuneSpec spec;
    spec.data = {0x60};
    const std::vector<uint8_t> bytes = MakeTune(folder, spec);
    CPU::CSMem stream(TBuffer(bytes.data(), uint32_t(bytes.size())), u"/music/tune.sid");
    PsidFile tune;
    ASSERT_TRUE(tune.Load(stream));
    EXPECT_EQ(tune.Path(), u"/music/tune.sid");
    EXPECT_EQ(tune.Data().Size(), bytes.size());
    EXPECT_TRUE(tune.IsValid());
    tune.LoadBuffer(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(tune.Path().empty());
    tune.LoadBuffer(nullptr, 12);
    EXPECT_EQ(tune.Data().Size(), 0u);

    CPU::CSFile missing(folder.File16("no such file.sid").c_str());
    EXPECT_FALSE(tune.Load(missing));
}

} // namespace
