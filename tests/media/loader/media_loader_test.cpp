#include "media/loader/media_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/media/loader/loader_rig.h"
#include "tests/media/media_test_util.h"

namespace {

using namespace loader_test;

// A stream that claims a size it does not hold: whole reads fail the test, prefix reads
// are recorded and give zero bytes.
class TClaimedSizeStream : public CPU::ISStream {
public:
    TClaimedSizeStream(const char16_t* name, int64_t size) : name_(name), size_(size) {}
    bool IsOpen() override { return true; }
    TBuffer ReadAll() override {
        ADD_FAILURE() << "the whole stream was read";
        return TBuffer();
    }
    TBuffer ReadAllUpTo(uint32_t maxBytes) override {
        limits.push_back(maxBytes);
        TBuffer b(static_cast<uint32_t>(std::min<int64_t>(maxBytes, size_)));
        b.ZeroFill();
        return b;
    }
    int64_t Size() override { return size_; }
    const char16_t* Name() override { return name_; }
    void ReadU8(uint8_t*) override {}
    void ReadU8(int8_t*) override {}
    void ReadU16(uint16_t*) override {}
    void ReadU32(uint32_t*) override {}
    bool ReadBuffer(TBuffer*, uint32_t) override { return false; }
    void WriteU8(uint8_t) override {}
    void WriteU8(int8_t) override {}
    void WriteU16(uint16_t) override {}
    void WriteU32(uint32_t) override {}
    bool WriteBuffer(const TBuffer&) override { return false; }

    std::vector<uint32_t> limits;

private:
    const char16_t* name_;
    int64_t size_;
};

CPU::CSMem Program(const std::vector<uint8_t>& bytes, const char16_t* name) {
    return Stream(bytes, name);
}

TEST(Autostart, ProgramAtBasicStartIsPlacedThenRunIsTypedOnTheTimer) {
    TMachine m;
    MediaLoader loader(&m);
    {
        CPU::CSMem file = Program({0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00}, u"/tmp/game.prg");
        EXPECT_TRUE(loader.LoadFile(file, 0, true));
    } // the loader keeps its own copy
    EXPECT_EQ(m.memory.Ram()[0x0801], 0x00) << "nothing before the start delay";
    EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
    EXPECT_EQ(m.memory.Ram()[0x0801], 0x0B);
    EXPECT_EQ(m.memory.Ram()[0x0804], 0x00);
    // The four BASIC end pointers: $0801 + 4 data bytes.
    for (uint32_t p : {0x2Du, 0x2Fu, 0x31u, 0xAEu}) {
        EXPECT_EQ(m.memory.Ram()[p], 0x05) << p;
        EXPECT_EQ(m.memory.Ram()[p + 1], 0x08) << p;
    }
    EXPECT_EQ(loader.TypedText(), "RUN\n");
    // Eight key events and the end step, each 70000 cycles after the one before.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m.Fire(), MediaLoader::kKeyStep) << i;
    EXPECT_EQ(m.Fire(), 0u) << "typing has ended";
    EXPECT_EQ(m.keys, KeysOf("RUN\n"));
    EXPECT_EQ(loader.Step(), MediaLoader::kTypingDone);
    EXPECT_TRUE(m.status.empty());
}

TEST(Autostart, LoadAddressDecidesPlaceAndCommand) {
    const struct {
        std::vector<uint8_t> bytes;
        int32_t entry;
        uint16_t at;       // where the first copied byte lands
        uint8_t first;     // that byte
        const char* typed; // the command typed
        bool pointers;     // BASIC pointers set
    } cases[] = {
        {{0x00, 0xC0, 0x60}, 0, 0xC000, 0x60, "SYS49152\n", false},
        {{0x80, 0x10, 0x42}, 0, 0x1080, 0x42, "SYS4224\n", false},
        {{0x00, 0x08, 0x33}, 0, 0x0800, 0x33, "RUN\n", false},
        {{0x01, 0xC0, 0x77}, 0, 0xC001, 0x77, "SYS49153\n", false},
        // Entry 2: no load address, the whole file at $0801.
        {{0x00, 0xC0, 0x60}, 2, 0x0801, 0x00, "RUN\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Program(c.bytes, u"p.prg");
        loader.LoadFile(file, c.entry, true);
        m.Fire();
        EXPECT_EQ(m.memory.Ram()[c.at], c.first);
        EXPECT_EQ(loader.TypedText(), c.typed);
        EXPECT_EQ(m.memory.Ram()[0x2D] != 0, c.pointers);
        while (m.Fire() != 0) {
        }
        EXPECT_EQ(m.keys, KeysOf(c.typed));
    }
}

TEST(Autostart, ContainerFileIsReadAndAProgramNearTheTopIsCut) {
    TMachine m;
    MediaLoader loader(&m);
    std::vector<uint8_t> p00(26, 0);
    const char magic[] = "C64File";
    for (int i = 0; i < 7; ++i)
        p00[i] = static_cast<uint8_t>(magic[i]);
    p00[8] = 'X';
    // Load address $FFFE and four bytes: two fit.
    for (uint8_t b : {0xFE, 0xFF, 0x11, 0x22, 0x33, 0x44})
        p00.push_back(b);
    CPU::CSMem file = Program(p00, u"/x/GAME.P00");
    const uint8_t ddr = m.memory.Ram()[0];
    loader.LoadFile(file, 0, false);
    EXPECT_EQ(m.memory.Ram()[0xFFFE], 0x11);
    EXPECT_EQ(m.memory.Ram()[0xFFFF], 0x22);
    EXPECT_EQ(m.memory.Ram()[0x0000], ddr) << "nothing wraps round to the 6510 port";
    ASSERT_EQ(m.status.size(), 1u);
    EXPECT_EQ(m.status[0], "File Loaded Successfully");
    EXPECT_EQ(m.Fire(), 0u) << "mounting starts nothing";
}

TEST(Autostart, OtherKindsAndBadFilesShowTheErrorAndStartNothing) {
    const struct {
        std::vector<uint8_t> bytes;
        const char16_t* name;
        bool result;
        const char* status; // null: none
    } cases[] = {
        {{1, 2, 3}, u"disk.d64", true, "Error Loading File"},
        {{1, 2, 3}, u"CART.CRT", true, "Error Loading File"},
        {{1, 2, 3}, u"notes.txt", true, nullptr},
        {{1}, u"short.prg", true, "Error Loading File"},
        {{1, 2, 3}, u".prg", false, nullptr},
        // Shorter than a container header: read as a plain program.
        {{'C', '6', '4', 'X'}, u"short.p00", true, "File Loaded Successfully"},
    };
    for (const auto& c : cases) {
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Program(c.bytes, c.name);
        EXPECT_EQ(loader.LoadFile(file, 0, false), c.result);
        if (c.status) {
            ASSERT_EQ(m.status.size(), 1u);
            EXPECT_EQ(m.status[0], c.status);
        } else {
            EXPECT_TRUE(m.status.empty());
        }
        EXPECT_TRUE(m.keys.empty());
    }
}

TEST(Autostart, EveryFailureNamesItsFileAndWhy) {
    std::vector<uint8_t> badHeader(30, 'x');
    const struct {
        std::vector<uint8_t> bytes;
        const char* name;
        const char* reason;
        const char* status = "Error Loading File";
    } cases[] = {
        {{}, "empty.prg", "empty"},
        {{7}, "one.prg", "too short for a program's load address"},
        {badHeader, "BAD.P00", "its PC64 header is damaged"},
        {{'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'N', 'A', 'M', 'E', 0,
          0,   0,   0,   0,   0,   0,   0,   0, 0,   0,   0,   0,   0},
         "HEADONLY.P00",
         "no program after its PC64 header"},
        {{1, 2, 3}, "broken.crt", "not a cartridge image this version can use"},
        {{1, 2, 3}, "disk.d64", "not a disk image Ombrel can use"},
        {{1, 2, 3}, "tune.sid", "not a PSID tune of version 1 to 4", "Error Loading SID File"},
    };
    for (const auto& c : cases) {
        const std::string path = ::testing::TempDir() + "ombrel_loader_" + c.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        const std::u16string name(path.begin(), path.end());
        for (const bool autostart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (autostart ? " started" : " mounted"));
            TMachine m;
            MediaLoader loader(&m);
            CPU::CSFile file(name.c_str());
            EXPECT_TRUE(loader.LoadFile(file, 0, autostart));
            ASSERT_EQ(m.failures.size(), 1u);
            EXPECT_EQ(m.failures[0].name, name);
            EXPECT_EQ(m.failures[0].status, c.status);
            EXPECT_EQ(m.failures[0].reason, c.reason);
            EXPECT_EQ(m.status, std::vector<std::string>{c.status});
            // A program or tune that cannot start says so at once, not after the boot delay.
            EXPECT_EQ(m.Fire(), 0u);
            EXPECT_TRUE(m.keys.empty());
        }
        std::remove(path.c_str());
    }
}

TEST(Autostart, UnknownKindsAreToldApartAndShowNothing) {
    TMachine m;
    MediaLoader loader(&m);
    CPU::CSMem file = Program({1, 2, 3}, u"/m/notes.txt");
    EXPECT_TRUE(loader.LoadFile(file, 0, true));
    EXPECT_EQ(m.ignored, std::vector<std::u16string>{u"/m/notes.txt"});
    EXPECT_TRUE(m.failures.empty());
    EXPECT_TRUE(m.status.empty());
    EXPECT_EQ(m.Fire(), 0u);
}

TEST(Autostart, ProgramsAreReadOnlyAsFarAsMemoryReaches) {
    for (const bool autostart : {false, true}) {
        SCOPED_TRACE(autostart);
        TMachine m;
        MediaLoader loader(&m);
        TClaimedSizeStream huge(u"/m/huge.prg", int64_t{5} << 30);
        EXPECT_TRUE(loader.LoadFile(huge, 0, autostart));
        if (autostart) {
            EXPECT_EQ(m.Fire(), MediaLoader::kStartDelay);
        }
        ASSERT_FALSE(huge.limits.empty());
        for (const uint32_t limit : huge.limits)
            EXPECT_LE(limit, 26u + MediaLoader::kProgramBytes);
        EXPECT_TRUE(m.failures.empty());
    }
}

TEST(Autostart, OtherKindsBeyondTheCapAreRefusedBeforeTheyAreRead) {
    for (const bool autostart : {false, true}) {
        TMachine m;
        MediaLoader loader(&m);
        TClaimedSizeStream huge(u"/m/huge.d64", int64_t{CPU::kMaxWholeFileBytes} + 1);
        loader.StartLoaded(huge, MediaLoader::kKindDisk, autostart);
        EXPECT_TRUE(huge.limits.empty());
        ASSERT_EQ(m.failures.size(), 1u);
        EXPECT_EQ(m.failures[0].reason, "larger than any medium (64 MiB)");
        EXPECT_EQ(m.Fire(), 0u);
    }
}

TEST(Autostart, DestroyedLoaderLeavesNoTimerBehind) {
    TMachine m;
    {
        MediaLoader loader(&m);
        CPU::CSMem file = Program({0x01, 0x08, 0x00}, u"a.prg");
        loader.LoadFile(file, 0, true);
        EXPECT_NE(m.cpu.Timers().Due(), 0u);
    }
    EXPECT_EQ(m.cpu.Timers().Due(), 0u);
    EXPECT_EQ(m.Fire(), 0u);
}

} // namespace

namespace {

TEST(Autostart, CartridgeImageResetsTheMachineWithItPluggedIn) {
    // A plain 8 KB cartridge with $AB at $8000, then an image whose packet is no CHIP.
    std::vector<uint8_t> image(0x40, 0);
    std::memcpy(image.data(), "C64 CARTRIDGE   ", 16);
    image[0x13] = 0x40; // header length
    image[0x18] = 0;    // EXROM low
    image[0x19] = 1;    // GAME high: 8 KB
    const uint8_t chip[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0, 0, 0x80, 0, 0x20, 0};
    image.insert(image.end(), chip, chip + 16);
    image.resize(image.size() + 0x2000, 0xAB);
    std::vector<uint8_t> broken(image.begin(), image.begin() + 0x40);
    broken.insert(broken.end(), {'C', 'H', 'O', 'P', 0, 0, 0, 0x10, 0, 0, 0, 0, 0x80, 0, 0, 0});

    for (bool start : {false, true}) {
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Program(image, u"/tmp/Game.CRT");
        EXPECT_TRUE(loader.LoadFile(file, 0, start));
        EXPECT_EQ(m.cartridgeResets, 1);
        ASSERT_NE(m.memory.Cartridge(), nullptr);
        EXPECT_EQ(m.memory.ReadByte(0x8000), 0xAB);
        EXPECT_TRUE(m.status.empty());
        EXPECT_EQ(m.Fire(), 0u) << "a cartridge starts itself: nothing is typed";
    }
    TMachine m;
    MediaLoader loader(&m);
    CPU::CSMem file = Program(broken, u"bad.crt");
    EXPECT_TRUE(loader.LoadFile(file, 0, true));
    EXPECT_EQ(m.cartridgeResets, 1);
    ASSERT_EQ(m.status.size(), 1u);
    EXPECT_EQ(m.status[0], "Error Loading File");
}

} // namespace

namespace {

// The disk as Disk64::Save writes it for a file of that name.
TBuffer Saved(CPU::Disk64& disk, const char16_t* name) {
    CPU::CSMem out(TBuffer(), name);
    out.Reset(true, nullptr, 0);
    EXPECT_TRUE(disk.Save(out));
    return out.ReadAll();
}

TEST(LoaderKinds, EachNameTakesItsKindsRoad) {
    const Disk64Dos d64 = DiskWith({{"GAME", Disk64Dos::kTypePrg, {0x01, 0x08, 0}}});
    CPU::Disk64 disk;
    ASSERT_TRUE(disk.SetImage(d64, -1));
    const TBuffer g64 = Saved(disk, u"x.g64");
    std::vector<uint8_t> x64(64, 0);
    x64[0] = 'C', x64[1] = 0x15, x64[2] = 0x41, x64[3] = 0x64, x64[4] = 1; // X64 signature
    const std::vector<uint8_t> image = ImageBytes(d64);
    x64.insert(x64.end(), image.begin(), image.end());
    const std::vector<uint8_t> tap = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A',
                                      'W', 1,   0,   0,   0,   1,   0,   0,   0,   0x30};
    const std::string source = "*=$C000\n rts\n";
    const struct {
        const char16_t* name;
        std::vector<uint8_t> bytes;
        uint32_t kind;      // the kind the loader chose; 0: none
        const char* status; // null: none
        bool drive;         // drive 8 has a disk
    } cases[] = {
        {u"/m/GAME.PRG",
         {0x01, 0x08, 0x00},
         MediaLoader::kKindProgram,
         "File Loaded Successfully",
         false},
        {u"/m/Game.P00",
         {0x00, 0xC0, 0x60},
         MediaLoader::kKindProgram,
         "File Loaded Successfully",
         false},
        {u"/m/disk.D64", image, MediaLoader::kKindDisk, "File Loaded Successfully", true},
        {u"/m/disk.G64", media_test::Bytes(g64), MediaLoader::kKindDisk, "File Loaded Successfully",
         true},
        {u"/m/disk.x64", x64, MediaLoader::kKindDisk, "File Loaded Successfully", true},
        {u"/m/tape.TAP", tap, MediaLoader::kKindTape, "File Loaded Successfully", false},
        {u"/m/src.ASM", std::vector<uint8_t>(source.begin(), source.end()),
         MediaLoader::kKindAssembler, "ASM File successfully loaded.", false},
        {u"/m/tune.SID",
         {'P', 'S', 'I', 'D'},
         MediaLoader::kKindTune,
         "Error Loading SID File",
         false},
        {u"/m/notes.Seq",
         {'h', 'i'},
         MediaLoader::kKindCollection,
         "Disk Loaded Successfully",
         true},
        {u"/m/notes.txt", {1, 2, 3}, 0, nullptr, false},
        {u"/m/noextension", {1, 2, 3}, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        TMachine m;
        MediaLoader loader(&m);
        CPU::CSMem file = Stream(c.bytes, c.name);
        EXPECT_TRUE(loader.LoadFile(file, 0, false));
        EXPECT_EQ(loader.Kind(), c.kind);
        EXPECT_EQ(m.status,
                  c.status ? std::vector<std::string>{c.status} : std::vector<std::string>{});
        EXPECT_EQ(m.Drive8Listing().empty(), !c.drive);
        EXPECT_EQ(m.ignored.size(), c.kind == 0 ? 1u : 0u);
    }
    // Names too short to tell a kind by, and a file that cannot be opened.
    TMachine m;
    MediaLoader loader(&m);
    for (const char16_t* name : {u".prg", u"a.p", u""}) {
        CPU::CSMem file = Stream({1, 2, 3}, name);
        EXPECT_FALSE(loader.LoadFile(file, 0, false)) << platform::ToUtf8(name);
    }
    CPU::CSFile missing(u"/nonexistent/ombrel/game.prg");
    EXPECT_FALSE(loader.LoadFile(missing, 0, true));
    EXPECT_TRUE(m.status.empty());
    EXPECT_EQ(m.Fire(), 0u);
}

} // namespace
