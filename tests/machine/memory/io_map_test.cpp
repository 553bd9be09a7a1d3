#include "machine/memory/io_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/cartridge/cartridge.h"
#include "machine/memory/memory.h"

namespace {

using CPU::CMemory;

// A chip stand-in that records what reaches it and answers reads with a fixed value.
struct Chip {
    struct Call {
        uint16_t address;
        uint32_t mode;
        uint8_t value;
    };
    std::vector<Call> calls;
    uint8_t answer = 0x99;
    bool takes = true; // false: hands every access back (not handled)

    static bool Handler(void* self, uint16_t address, uint8_t* value, uint32_t mode, uint32_t) {
        auto* chip = static_cast<Chip*>(self);
        if (mode == kIoRead && chip->takes) *value = chip->answer;
        chip->calls.push_back({address, mode, *value});
        return !chip->takes;
    }
    TIoRange Range(uint16_t base, uint16_t size, uint32_t mask = kIoReadWrite) {
        TIoRange r;
        r.base = base;
        r.size = size;
        r.mask = mask;
        r.object = this;
        r.handler = Handler;
        return r;
    }
};

TIoRange Mirror(uint16_t base, uint16_t size, uint16_t of, uint16_t step) {
    TIoRange r;
    r.base = base;
    r.size = size;
    r.mirrorBase = of;
    r.mirrorStep = step;
    return r;
}

void SetUpMemory(CMemory& m) {
    m.AllocateRam();
    m.PowerOn();
    std::memset(m.IoStore(), 0x50, CMemory::kIoSize);
}

TEST(IoMap, MirroredRegistersFoldOntoTheirWindow) {
    CMemory m;
    SetUpMemory(m);
    Chip vic, cia;
    m.MapIoArea(vic.Range(0xD000, 0x40), false);
    m.MapIoArea(Mirror(0xD040, 0x3C0, 0xD000, 0x40), false);
    m.MapIoArea(cia.Range(0xDC00, 0x10), false);
    m.MapIoArea(Mirror(0xDC10, 0xF0, 0xDC00, 0x10), false);

    CPU::tAddress a{0xD040};
    uint8_t v = 0;
    m.Read(&a, &v);
    ASSERT_EQ(vic.calls.size(), 1u);
    EXPECT_EQ(vic.calls[0].address, 0xD000);
    EXPECT_EQ(v, 0x99);
    // The record now names the register itself.
    EXPECT_EQ(a.address, 0xD000);
    EXPECT_EQ(a.bank, CPU::tAddress::kCurrentBank);

    m.WriteByte(0xDC2F, 0x7E);
    ASSERT_EQ(cia.calls.size(), 1u);
    EXPECT_EQ(cia.calls[0].address, 0xDC0F);
    EXPECT_EQ(cia.calls[0].mode, kIoWrite);
    EXPECT_EQ(cia.calls[0].value, 0x7E);
    m.ReadByte(0xD3FF); // the last mirror of register $3F
    EXPECT_EQ(vic.calls.back().address, 0xD03F);
    // The chip took the write: the backing store did not.
    EXPECT_EQ(m.IoStore()[0xC2F], 0x50);
}

TEST(IoMap, UnclaimedAccessesUseTheBackingStore) {
    CMemory m;
    SetUpMemory(m);
    Chip colour;
    // Colour RAM takes reads only; its writes land in the store, where reads find them.
    m.MapIoArea(colour.Range(0xD800, 0x400, kIoRead), false);
    m.WriteByte(0xD805, 0x0E);
    EXPECT_TRUE(colour.calls.empty());
    EXPECT_EQ(m.IoStore()[0x805], 0x0E);
    EXPECT_EQ(m.ReadByte(0xD805), 0x99);
    // A handler that hands a read back leaves the store's byte.
    colour.takes = false;
    EXPECT_EQ(m.ReadByte(0xD805), 0x0E);
    // No window at all.
    m.WriteByte(0xD500, 0x21);
    EXPECT_EQ(m.ReadByte(0xD500), 0x21);
    // Unregistering clears the entries whatever they held.
    m.UnmapIoArea(colour.Range(0xD800, 0x400), false);
    colour.calls.clear();
    m.ReadByte(0xD805);
    EXPECT_TRUE(colour.calls.empty());
}

std::vector<uint8_t> ReadSequence(CMemory& m, std::initializer_list<uint16_t> addresses) {
    std::vector<uint8_t> out;
    for (uint16_t a : addresses)
        out.push_back(m.ReadByte(a));
    return out;
}

// The empty port's floating value at an address: the colour nibble plus the address.
uint8_t Floating(CMemory& m, uint16_t address) {
    const uint8_t v = m.IoStore()[0x800 + (address & 0x3FF)];
    return uint8_t((v & 0xF0) | ((v + address) & 0x0F));
}

TEST(IoMap, EmptyExpansionPortIdentifiesItselfAfterThreeReads) {
    CMemory m;
    SetUpMemory(m);
    for (uint32_t i = 0; i < 0x400; ++i)
        m.IoStore()[0x800 + i] = uint8_t(0x30 + i * 3);

    EXPECT_EQ(ReadSequence(m, {0xDFFF, 0xDFFF, 0xDFFF}), (std::vector<uint8_t>{0xAA, 0x55, 0xAA}));
    EXPECT_EQ(ReadSequence(m, {0xDFFE, 0xDFFC, 0xDFFD}), (std::vector<uint8_t>{0x54, 0, 1}));
    std::string text;
    for (uint16_t a = 0xDFA0; a < 0xDFCA; ++a)
        text.push_back(char(m.ReadByte(a)));
    EXPECT_EQ(text.size(), 42u);
    EXPECT_EQ(text.rfind("OMBREL", 0), 0u) << text;
    EXPECT_EQ(ReadSequence(m, {0xDFCA, 0xDFCB, 0xDFCC}), (std::vector<uint8_t>{0, 0, 0}));
    // Further $DFFF reads keep alternating and stay unlocked.
    EXPECT_EQ(ReadSequence(m, {0xDFFF, 0xDFFF, 0xDFFE}), (std::vector<uint8_t>{0x55, 0xAA, 0x54}));
    // Any other address locks it again.
    EXPECT_EQ(m.ReadByte(0xDE10), Floating(m, 0xDE10));
    EXPECT_EQ(m.ReadByte(0xDFFE), Floating(m, 0xDFFE));

    // An address in between starts the count over, so this does not unlock.
    EXPECT_EQ(ReadSequence(m, {0xDFFF, 0xDE00, 0xDFFF, 0xDFFF}),
              (std::vector<uint8_t>{0xAA, Floating(m, 0xDE00), 0xAA, 0x55}));
    EXPECT_EQ(m.ReadByte(0xDFFE), Floating(m, 0xDFFE));

    // An inspection read sees the floating value and leaves the count alone.
    EXPECT_EQ(ReadSequence(m, {0xDFFF, 0xDFFF}), (std::vector<uint8_t>{0xAA, 0x55}));
    EXPECT_EQ(m.Peek(0xDFFF), Floating(m, 0xDFFF));
    EXPECT_EQ(m.ReadByte(0xDFFF), 0xAA);
    EXPECT_EQ(m.ReadByte(0xDFFE), 0x54);
    // Writes go to the store.
    m.WriteByte(0xDE42, 0x12);
    EXPECT_EQ(m.IoStore()[0xE42], 0x12);
}

TEST(IoMap, ChipWindowOverTheExpansionAreaOwnsItUntilRemoved) {
    CMemory m;
    SetUpMemory(m);
    Chip cart;
    m.MapIoArea(cart.Range(0xDE00, 0x200), false);
    EXPECT_EQ(ReadSequence(m, {0xDFFF, 0xDFFF, 0xDFFF}), (std::vector<uint8_t>{0x99, 0x99, 0x99}));
    m.UnmapIoArea(cart.Range(0xDE00, 0x200), false);
    EXPECT_EQ(ReadSequence(m, {0xDFFF, 0xDFFF, 0xDFFF}), (std::vector<uint8_t>{0xAA, 0x55, 0xAA}));

    // A window over I/O2 only gives that page back to the empty port when it goes.
    m.MapIoArea(cart.Range(0xDF00, 0x100), false);
    EXPECT_EQ(m.ReadByte(0xDFFF), 0x99);
    m.UnmapIoArea(cart.Range(0xDF00, 0x100), false);
    EXPECT_NE(m.ReadByte(0xDFFF), 0x99);
}

TEST(IoMap, HookAtDe00NeverUnplugsACartridgeWindow) {
    CMemory m;
    SetUpMemory(m);
    Chip cart, plugin;
    m.MapIoArea(cart.Range(0xDE00, 0x200), false);
    m.MapIoArea(plugin.Range(0xDE00, 0x10), true);
    EXPECT_EQ(m.ReadByte(0xDE00), 0x99);
    EXPECT_EQ(m.ReadByte(0xDF80), 0x99);
    EXPECT_EQ(cart.calls.size(), 2u);
    m.UnmapIoArea(plugin.Range(0xDE00, 0x10), true);
    m.WriteByte(0xDE01, 0x33);
    ASSERT_EQ(cart.calls.size(), 3u);
    EXPECT_EQ(cart.calls.back().value, 0x33);

    // Once the cartridge leaves, the hook (added again) gets the area's first refusal.
    m.MapIoArea(plugin.Range(0xDE00, 0x10), true);
    m.UnmapIoArea(cart.Range(0xDE00, 0x200), false);
    plugin.answer = 0x42;
    EXPECT_EQ(m.ReadByte(0xDE05), 0x42);
    EXPECT_EQ(m.ReadByte(0xDFFF), 0xAA); // outside the hook: the empty port answers
}

TEST(IoMap, HookRangesAreAllFoundWhereTheyOverlap) {
    CMemory m;
    SetUpMemory(m);
    std::memset(m.Ram() + 0xC000, 0x11, 0x1000);
    Chip wide, narrow, other;
    wide.takes = false; // a watch that only looks
    m.MapIoArea(wide.Range(0xC000, 0x100), true);
    m.MapIoArea(narrow.Range(0xC080, 0x10), true);
    m.MapIoArea(other.Range(0xC800, 0x10), true);
    // $C085 lies in both: the watch sees it and declines, the narrow hook takes it.
    EXPECT_EQ(m.ReadByte(0xC085), 0x99);
    EXPECT_EQ(wide.calls.size(), 1u);
    EXPECT_EQ(narrow.calls.size(), 1u);
    // Outside the narrow one the watch declines and RAM answers.
    EXPECT_EQ(m.ReadByte(0xC0F0), 0x11);
    m.WriteByte(0xC001, 0x77);
    EXPECT_EQ(m.Ram()[0xC001], 0x77);
    EXPECT_EQ(wide.calls.size(), 3u);
    EXPECT_TRUE(other.calls.empty());

    // Same base: the smaller one comes first; removing it by (base, size) keeps the other.
    Chip small;
    small.takes = false;
    m.MapIoArea(small.Range(0xC000, 0x10), true);
    wide.calls.clear();
    m.ReadByte(0xC005);
    ASSERT_EQ(small.calls.size(), 1u);
    EXPECT_EQ(wide.calls.size(), 1u);
    m.UnmapIoArea(small.Range(0xC000, 0x10), true);
    m.ReadByte(0xC005);
    EXPECT_EQ(small.calls.size(), 1u);
    EXPECT_EQ(wide.calls.size(), 2u);

    // Without hooks the page is plain RAM again.
    m.UnmapIoArea(wide.Range(0xC000, 0x100), true);
    m.UnmapIoArea(narrow.Range(0xC080, 0x10), true);
    m.UnmapIoArea(other.Range(0xC800, 0x10), true);
    EXPECT_EQ(m.ReadByte(0xC085), 0x11);
    EXPECT_EQ(narrow.calls.size(), 1u);
}

TEST(IoRangeMap, RemovingOneOfTwoOverlappingIndexedRangesKeepsTheOthersAddresses) {
    TIoRangeMap map(0xDE00);
    Chip first, second;
    ASSERT_TRUE(map.Register(first.Range(0xDE00, 0x20)));
    ASSERT_TRUE(map.Register(second.Range(0xDE10, 0x20)));
    uint8_t v = 0;
    CPU::tAddress a{0xDE18};
    EXPECT_FALSE(map.Dispatch(&a, &v, kIoRead, 0));
    EXPECT_EQ(second.calls.size(), 1u); // the later registration answers first

    ASSERT_TRUE(map.Unregister(second.Range(0xDE10, 0x20)));
    a = {0xDE18};
    EXPECT_FALSE(map.Dispatch(&a, &v, kIoRead, 0));
    EXPECT_EQ(first.calls.size(), 1u);
    a = {0xDE28}; // only the removed range held this one
    EXPECT_TRUE(map.Dispatch(&a, &v, kIoRead, 0));
    EXPECT_FALSE(map.Unregister(second.Range(0xDE10, 0x20)));

    // Overlapping ranges that decline hand the access on to the older one.
    ASSERT_TRUE(map.Register(second.Range(0xDE10, 0x20)));
    second.takes = false;
    a = {0xDE18};
    EXPECT_FALSE(map.Dispatch(&a, &v, kIoRead, 0));
    EXPECT_EQ(first.calls.size(), 2u);
    EXPECT_FALSE(map.CoversPage(0xC000));
    EXPECT_TRUE(map.CoversPage(0xD000));
}

TEST(IoRangeMap, SeventeenthRangeAndBadRangesAreRefused) {
    TIoRangeMap general(TIoRangeMap::kNoIndex), expansion(0xDE00);
    Chip chip;
    for (uint16_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(general.Register(chip.Range(uint16_t(0x1000 + i * 0x100), 4)));
        EXPECT_TRUE(expansion.Register(chip.Range(uint16_t(0xDE00 + i * 4), 4)));
    }
    EXPECT_FALSE(general.Register(chip.Range(0x9000, 4)));
    EXPECT_FALSE(expansion.Register(chip.Range(0xDF00, 4)));
    EXPECT_EQ(general.Count(), 16u);
    TIoRangeMap fresh(TIoRangeMap::kNoIndex);
    EXPECT_FALSE(fresh.Register(chip.Range(0x1000, 0)));
    EXPECT_FALSE(fresh.Register(Mirror(0x1000, 0x10, 0x1000, 0)));
    EXPECT_TRUE(fresh.IsEmpty());
    TIoMap io;
    EXPECT_FALSE(io.Register(chip.Range(0xC000, 0x10)));
    EXPECT_FALSE(io.Register(Mirror(0xD040, 0x10, 0xD000, 0)));
    EXPECT_TRUE(general.CoversPage(0x1000));
    EXPECT_FALSE(general.CoversPage(0x2000));
}

TEST(IoMap, CartridgeIoMaskReachesItsRegistersWhateverTheBanking) {
    CMemory m;
    SetUpMemory(m);
    Chip regs;
    m.MapIoArea(regs.Range(0xDE00, 0x200), false);
    uint32_t flags = CPU::IRomModule::kExromHigh | CPU::IRomModule::kGameHigh;
    auto* cart = static_cast<CPU::CartridgePLUGIN*>(
        m.AttachCartridge(&flags, CPU::IRomModule::kTypePlugin, false));
    ASSERT_NE(cart, nullptr);
    cart->SetIoMask(0x1 | 0x8); // I/O1 reads, I/O2 writes
    m.UpdateMemoryMap();
    m.WriteByte(0x0000, 0x2F);
    m.WriteByte(0x0001, 0x30); // $D000 is RAM
    std::memset(m.Ram() + 0xD000, 0x11, 0x1000);
    EXPECT_EQ(m.ReadByte(0xDE40), 0x99);
    EXPECT_EQ(m.ReadByte(0xDF40), 0x11);
    EXPECT_EQ(m.ReadByte(0xD140), 0x11);
    const size_t before = regs.calls.size();
    m.WriteByte(0xDF10, 0x5C);
    ASSERT_EQ(regs.calls.size(), before + 1);
    EXPECT_EQ(regs.calls.back().address, 0xDF10);
    m.WriteByte(0xDE10, 0x5D);
    EXPECT_EQ(regs.calls.size(), before + 1);
    EXPECT_EQ(m.Ram()[0xDE10], 0x5D);
    EXPECT_EQ(m.Ram()[0xDF10], 0x11);
}

} // namespace
