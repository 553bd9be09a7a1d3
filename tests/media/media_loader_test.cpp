#include "media/loader/media_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cpu/processor.h"
#include "machine/memory/memory.h"

namespace {

using CPU::MediaLoader;

// The machine as the loader sees it: real memory and processor, keys and status texts
// recorded.
class TMachine : public CPU::IMediaMachine {
public:
    TMachine() : cpu(&memory) {
        memory.AllocateRam();
        std::vector<uint8_t> rom(8192, 0xEA);
        memory.LoadRomBytes(CPU::kBankBasic, rom.data(), 8192);
        memory.LoadRomBytes(CPU::kBankKernal, rom.data(), 8192);
        memory.PowerOn();
        // Zero RAM beyond the port, so that every byte the loader writes shows.
        std::fill(memory.Ram() + 2, memory.Ram() + CPU::CMemory::kRamSize, uint8_t{0});
    }
    void KeyDown(uint32_t vk) override { keys.push_back({vk, true}); }
    void KeyUp(uint32_t vk) override { keys.push_back({vk, false}); }
    void ShowStatus(const char* text) override { status.push_back(text); }
    bool Command(uint32_t id) override {
        commands.push_back(id);
        return true;
    }
    CPU::CMemory& Memory() override { return memory; }
    CPU::CProcessor& Processor() override { return cpu; }
    bool ResetWithCartridge(CPU::ISStream* cartridge) override {
        ++cartridgeResets;
        return memory.LoadCrtStream(cartridge);
    }

    // Fires the armed one-shot as the processor does when its cycles are used up; the
    // cycles it was armed with.
    uint32_t Fire() {
        CPU::CProcessor::tOneShot& t = cpu.OneShot();
        const uint32_t armed = t.remaining;
        if (armed == 0) return 0;
        t.remaining = 0;
        t.callback(0);
        return armed;
    }

    CPU::CMemory memory;
    CPU::CProcessor5610 cpu;
    std::vector<std::pair<uint32_t, bool>> keys;
    std::vector<std::string> status;
    std::vector<uint32_t> commands;
    int cartridgeResets = 0;
};

CPU::CSMem Program(const std::vector<uint8_t>& bytes, const char16_t* name) {
    return CPU::CSMem(TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), name);
}

// The keys a text types: press and release per character, shift around "$" and '"'.
std::vector<std::pair<uint32_t, bool>> KeysOf(const std::string& text) {
    std::vector<std::pair<uint32_t, bool>> out;
    for (char c : text) {
        bool shift = c == '$' || c == '"';
        uint32_t key = c == '$' ? '4' : c == '"' ? '2' : c == '\n' ? 0x0D : uint8_t(c);
        if (shift) out.push_back({0xA0, true});
        out.push_back({key, true});
        out.push_back({key, false});
        if (shift) out.push_back({0xA0, false});
    }
    return out;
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

TEST(Autostart, DestroyedLoaderLeavesNoTimerBehind) {
    TMachine m;
    {
        MediaLoader loader(&m);
        CPU::CSMem file = Program({0x01, 0x08, 0x00}, u"a.prg");
        loader.LoadFile(file, 0, true);
        EXPECT_NE(m.cpu.OneShot().remaining, 0u);
    }
    EXPECT_EQ(m.cpu.OneShot().remaining, 0u);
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
