// The RAM expansions: the REU's transfers, registers and interrupts as a program sees them
// through $DF00-$DF0A and $FF00, and the GeoRAM window.

#include "machine/cartridge/reu.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cart_rig.h"
#include "machine/cartridge/ram_expansion.h"

namespace {

using namespace cart_test;
using CPU::CartridgeRAM;
using CPU::CMemory;
using CPU::CReu;

uint8_t MachinePattern(uint32_t i) {
    return uint8_t(i * 7 + 3);
}
uint8_t ExpansionPattern(uint32_t i) {
    return uint8_t(i * 13 + 5);
}

struct Expanded {
    CMemory m;
    FakeCpu cpu;
    CartridgeRAM* cart = nullptr;
    explicit Expanded(uint32_t kind) {
        Prepare(m);
        m.SetInterrupt(&cpu);
        cart = static_cast<CartridgeRAM*>(
            m.AttachCartridge(nullptr, CPU::IRomModule::kTypeRamExpansion, true));
        EXPECT_NE(cart, nullptr);
        cart->SetMode(kind, false);
        cpu.Take();
    }
    CReu& Reu() { return *cart->Reu(); }
    uint8_t* Expansion() { return cart->Expansion(); }
    // The registers as a program sets them, the command last.
    void Program(uint16_t machine, uint32_t expansion, uint16_t length, uint8_t mask,
                 uint8_t control, uint8_t command) {
        m.WriteByte(0xDF02, uint8_t(machine));
        m.WriteByte(0xDF03, uint8_t(machine >> 8));
        m.WriteByte(0xDF04, uint8_t(expansion));
        m.WriteByte(0xDF05, uint8_t(expansion >> 8));
        m.WriteByte(0xDF06, uint8_t(expansion >> 16));
        m.WriteByte(0xDF07, uint8_t(length));
        m.WriteByte(0xDF08, uint8_t(length >> 8));
        m.WriteByte(0xDF09, mask);
        m.WriteByte(0xDF0A, control);
        m.WriteByte(0xDF01, command);
    }
};

TEST(ReuTransfer, CountersStatusDataAndInterruptsAfterEachKind) {
    struct tCase {
        const char* what;
        uint32_t kind;
        uint8_t command;
        uint16_t machine;
        uint32_t expansion;
        uint16_t length;
        uint8_t mask;
        int differAt; // verify: the first byte that differs, or -1
        bool trigger; // a write to $FF00 after the command
        // Afterwards.
        uint16_t machineAfter;
        uint32_t expansionAfter;
        uint16_t lengthAfter;
        const char* interrupts; // during the transfer
        uint8_t status;         // as the first read of $DF00 gives it
        bool moved;             // the data moved as the kind says
    };
    static const tCase cases[] = {
        {"stash", 2, 0x90, 0x0400, 0x000000, 0x03E8, 0, -1, false, 0x07E8, 0x0003E8, 1, "", 0x50,
         true},
        {"stash with autoload", 2, 0xB0, 0x0400, 0x000000, 0x03E8, 0, -1, false, 0x0400, 0x000000,
         0x03E8, "", 0x50, true},
        {"fetch", 2, 0x91, 0xC000, 0x001234, 0x0100, 0, -1, false, 0xC100, 0x001334, 1, "", 0x50,
         true},
        {"swap", 2, 0x92, 0xC000, 0x020000, 0x0080, 0, -1, false, 0xC080, 0x020080, 1, "", 0x50,
         true},
        {"verify, equal", 2, 0x93, 0xC000, 0x000100, 0x0040, 0, -1, false, 0xC040, 0x000140, 1, "",
         0x50, true},
        {"verify, third byte differs", 2, 0x93, 0xC000, 0x000100, 10, 0, 2, false, 0xC003, 0x000103,
         7, "", 0x30, true},
        {"verify, last byte differs", 2, 0x93, 0xC000, 0x000100, 3, 0, 2, false, 0xC003, 0x000103,
         1, "", 0x70, true},
        {"waits for $FF00", 2, 0x80, 0xC000, 0x000000, 0x0010, 0, -1, false, 0xC000, 0x000000,
         0x0010, "", 0x10, false},
        {"started by $FF00", 2, 0x80, 0xC000, 0x000000, 0x0010, 0, -1, true, 0xC010, 0x000010, 1,
         "", 0x50, true},
        {"end of block interrupts", 2, 0x90, 0xC000, 0x000000, 0x0010, 0xC0, -1, false, 0xC010,
         0x000010, 1, "I", 0xD0, true},
        {"verify error interrupts", 2, 0x93, 0xC000, 0x000000, 0x0010, 0xA0, 4, false, 0xC005,
         0x000005, 11, "I", 0xB0, true},
        {"no interrupt without the enable bit", 2, 0x90, 0xC000, 0x000000, 0x0010, 0x60, -1, false,
         0xC010, 0x000010, 1, "", 0x50, true},
        {"512 KB wraps at its end", 2, 0x90, 0xC000, 0x07FFFE, 4, 0, -1, false, 0xC004, 0x000002, 1,
         "", 0x50, true},
        {"2 MB wraps to the start of its 512 KB segment", 1, 0x90, 0xC000, 0x1FFFFF, 2, 0, -1,
         false, 0xC002, 0x180001, 1, "", 0x50, true},
        {"2 MB wraps inside every 512 KB segment", 1, 0x91, 0xC000, 0x0FFFFE, 4, 0, -1, false,
         0xC004, 0x080002, 1, "", 0x50, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        Expanded x(c.kind);
        const uint32_t size = x.cart->ExpansionSize();
        const uint32_t wrap = c.kind == 1 ? CReu::kWrapNarrow : size;
        const uint32_t count = c.length;
        // Where byte i of the block lies on each side.
        auto machineAt = [&](uint32_t i) { return uint16_t(c.machine + i); };
        auto expansionAt = [&](uint32_t i) {
            const uint32_t segment = c.expansion - c.expansion % wrap;
            return segment + (c.expansion - segment + i) % wrap;
        };
        for (uint32_t i = 0; i < count; ++i) {
            x.m.Ram()[machineAt(i)] = MachinePattern(i);
            x.Expansion()[expansionAt(i)] =
                c.command == 0x93 && int(i) != c.differAt ? MachinePattern(i) : ExpansionPattern(i);
        }
        x.Program(c.machine, c.expansion, c.length, c.mask, 0, c.command);
        if (c.trigger) x.m.WriteByte(0xFF00, 0x00);
        const CPU::tReuRegisters& r = *x.Reu().Registers();
        EXPECT_EQ(r.machineAddress, c.machineAfter);
        EXPECT_EQ(r.expansionAddress, c.expansionAfter);
        EXPECT_EQ(r.length, c.lengthAfter);
        EXPECT_EQ(x.cpu.Take(), c.interrupts);
        EXPECT_EQ(x.m.ReadByte(0xDF00), c.status);
        // The execute bit is cleared; a transfer that waits keeps its command.
        EXPECT_EQ(x.m.ReadByte(0xDF01), c.moved ? (c.command & 0x6F) | 0x10 : c.command);
        uint32_t mismatches = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t ram = x.m.Ram()[machineAt(i)];
            const uint8_t exp = x.Expansion()[expansionAt(i)];
            uint8_t wantRam = MachinePattern(i), wantExp = ExpansionPattern(i);
            if (c.moved) {
                switch (c.command & 3) {
                case 0: wantExp = MachinePattern(i); break;
                case 1: wantRam = ExpansionPattern(i); break;
                case 2: std::swap(wantRam, wantExp); break;
                default:
                    if (int(i) != c.differAt) wantExp = MachinePattern(i);
                    break;
                }
            } else if (c.command == 0x93 && int(i) != c.differAt) {
                wantExp = MachinePattern(i);
            }
            mismatches += ram != wantRam || exp != wantExp;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(ReuTransfer, LengthZeroMovesTheWholeAddressSpace) {
    Expanded x(CartridgeRAM::kKindReu512K);
    for (uint32_t a = 2; a < CMemory::kRamSize; ++a)
        x.m.Ram()[a] = MachinePattern(a);
    x.Program(0x1000, 0x000000, 0, 0, 0, 0x90);
    EXPECT_EQ(x.Reu().Registers()->machineAddress, 0x1000);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x010000u);
    EXPECT_EQ(x.Reu().Registers()->length, 1);
    EXPECT_EQ(x.m.ReadByte(0xDF00), 0x50);
    // From $1000 round to $0FFF, through the current banking.
    EXPECT_EQ(x.Expansion()[0x0000], MachinePattern(0x1000));
    EXPECT_EQ(x.Expansion()[0x8FFF], MachinePattern(0x9FFF));
    EXPECT_EQ(x.Expansion()[0x9000], kBasic);
    EXPECT_EQ(x.Expansion()[0xC000], kIo);
    EXPECT_EQ(x.Expansion()[0xD000], kKernal);
    EXPECT_EQ(x.Expansion()[0xFFFF], MachinePattern(0x0FFF));
    EXPECT_EQ(x.Expansion()[0x10000], 0);
}

TEST(ReuTransfer, FixedAddressesRepeatOneByte) {
    Expanded x(CartridgeRAM::kKindReu512K);
    for (uint32_t i = 0; i < 4; ++i) {
        x.m.Ram()[0xC000 + i] = MachinePattern(i);
        x.Expansion()[0x100 + i] = ExpansionPattern(i);
    }
    x.Program(0xC000, 0x100, 4, 0, 0x80, 0x90); // machine address fixed: stash one byte 4 times
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(x.Expansion()[0x100 + i], MachinePattern(0));
    EXPECT_EQ(x.Reu().Registers()->machineAddress, 0xC000);
    x.Program(0xC000, 0x200, 4, 0, 0x40, 0x91); // expansion address fixed: fetch one byte
    x.Expansion()[0x200] = 0x4D;
    x.Program(0xC000, 0x200, 4, 0, 0x40, 0x91);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(x.m.Ram()[0xC000 + i], 0x4D);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x200u);
}

TEST(ReuTransfer, StashReadsThroughTheCurrentBanking) {
    Expanded x(CartridgeRAM::kKindReu512K);
    // I/O banked in: the chip registers' backing store, not the RAM beneath.
    x.Program(0xD000, 0x0000, 16, 0, 0, 0x90);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(x.Expansion()[i], kIo);
    // The REU's own status at $DF00 is read, and so acknowledged, by the stash.
    x.Program(0xDF00, 0x0100, 1, 0, 0, 0x90);
    EXPECT_EQ(x.Expansion()[0x100], 0x50);
    // I/O banked out: the RAM.
    x.m.WriteByte(0x0000, 0x2F);
    x.m.WriteByte(0x0001, 0x34);
    x.m.WriteByte(0xD123, 0x21); // lands in RAM now
    x.m.WriteByte(0x0001, 0x37);
    x.Program(0xD120, 0x0200, 8, 0, 0, 0x80);
    x.m.WriteByte(0x0001, 0x34);
    x.m.WriteByte(0xFF00, 0); // the trigger fires with I/O out
    x.m.WriteByte(0x0001, 0x37);
    EXPECT_EQ(x.Expansion()[0x203], 0x21);
    EXPECT_EQ(x.Expansion()[0x200], kRam);
}

TEST(ReuRegisters, ReadBackMirrorsAndResetValues) {
    Expanded narrow(CartridgeRAM::kKindReu512K);
    EXPECT_EQ(narrow.m.ReadByte(0xDF06), 0xF8);
    EXPECT_EQ(narrow.Reu().Registers()->expansionAddress, 0u);
    EXPECT_EQ(narrow.m.ReadByte(0xDF01), 0x10);
    EXPECT_EQ(narrow.m.ReadByte(0xDF07), 0xFF);
    EXPECT_EQ(narrow.m.ReadByte(0xDF08), 0xFF);
    EXPECT_EQ(narrow.m.ReadByte(0xDF09), 0x1F);
    EXPECT_EQ(narrow.m.ReadByte(0xDF0A), 0x3F);
    narrow.m.WriteByte(0xDF06, 0x1F);
    EXPECT_EQ(narrow.Reu().Registers()->expansionAddress, 0x070000u);
    EXPECT_EQ(narrow.m.ReadByte(0xDF06), 0xFF);
    narrow.m.WriteByte(0xDF09, 0x40);
    EXPECT_EQ(narrow.m.ReadByte(0xDF09), 0x5F);
    narrow.m.WriteByte(0xDF0A, 0x80);
    EXPECT_EQ(narrow.m.ReadByte(0xDF0A), 0xBF);
    // Registers 11-31 are not decoded; the block repeats every 32 bytes; I/O1 is empty.
    for (uint16_t a = 0xDF0B; a < 0xDF20; ++a) {
        narrow.m.WriteByte(a, 0x00);
        EXPECT_EQ(narrow.m.ReadByte(a), 0xFF);
    }
    narrow.m.WriteByte(0xDFE3, 0x12);
    narrow.m.WriteByte(0xDF22, 0x34);
    EXPECT_EQ(narrow.m.ReadByte(0xDF03), 0x12);
    EXPECT_EQ(narrow.m.ReadByte(0xDF62), 0x34);
    EXPECT_EQ(narrow.m.ReadByte(0xDE00), 0xFF);
    narrow.m.WriteByte(0xDE01, 0x90);
    EXPECT_EQ(narrow.m.ReadByte(0xDF01), 0x10);

    // The 2 MB unit: a 5-bit bank that reads back as three bits, starting at $180000.
    Expanded wide(CartridgeRAM::kKindReu2M);
    EXPECT_EQ(wide.Reu().Registers()->expansionAddress, 0x180000u);
    EXPECT_EQ(wide.m.ReadByte(0xDF06), 0xF8);
    wide.m.WriteByte(0xDF06, 0x1F);
    EXPECT_EQ(wide.Reu().Registers()->expansionAddress, 0x1F0000u);
    EXPECT_EQ(wide.m.ReadByte(0xDF06), 0xFF);
    // Without the narrow read-back option a 5-bit bank reads back whole.
    CReu reu(wide.Expansion(), CReu::kOptionWideBank);
    reu.Reset();
    reu.WriteRegister(CReu::kRegBank, 0x13, true);
    EXPECT_EQ(reu.ReadRegister(CReu::kRegBank, 0), 0xF3);
}

TEST(ReuRegisters, ProcessorWritesReloadTheOtherByteFromItsLatch) {
    Expanded x(CartridgeRAM::kKindReu512K);
    x.Program(0x1234, 0x023456, 0x0010, 0, 0, 0x90);
    EXPECT_EQ(x.Reu().Registers()->machineAddress, 0x1244);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x023466u);
    // Writing one byte takes the other from what was written last, not from the counter.
    x.m.WriteByte(0xDF02, 0x00);
    EXPECT_EQ(x.Reu().Registers()->machineAddress, 0x1200);
    x.m.WriteByte(0xDF05, 0x77);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x027756u);
    x.m.WriteByte(0xDF08, 0x00);
    EXPECT_EQ(x.Reu().Registers()->length, 0x0010);
}

TEST(ReuRegisters, StatusIsClearedByReadingButNotByLooking) {
    Expanded x(CartridgeRAM::kKindReu512K);
    x.Program(0xC000, 0, 8, 0xC0, 0, 0x90);
    EXPECT_EQ(x.cpu.Take(), "I");
    EXPECT_EQ(x.m.Peek(0xDF00), 0xD0);
    EXPECT_EQ(x.m.Peek(0xDF20), 0xD0);
    EXPECT_EQ(x.cpu.Take(), "");
    EXPECT_EQ(x.m.ReadByte(0xDF00), 0xD0);
    EXPECT_EQ(x.cpu.Take(), "i");
    EXPECT_EQ(x.m.ReadByte(0xDF00), 0x10);
}

TEST(ReuRegisters, EnablingTheMaskInterruptsForACauseAlreadyThere) {
    Expanded x(CartridgeRAM::kKindReu512K);
    x.Program(0xC000, 0, 8, 0x00, 0, 0x90);
    EXPECT_EQ(x.cpu.Take(), "");
    x.m.WriteByte(0xDF09, 0xA0); // verify errors only: nothing
    EXPECT_EQ(x.cpu.Take(), "");
    x.m.WriteByte(0xDF09, 0xC0);
    EXPECT_EQ(x.cpu.Take(), "I");
    EXPECT_EQ(x.m.ReadByte(0xDF00), 0xD0);
}

TEST(ReuRegisters, WritesDuringATransferAreIgnored) {
    Expanded x(CartridgeRAM::kKindReu512K);
    // A fetch onto the command register: each byte would start a stash of its own.
    for (uint32_t i = 0; i < 4; ++i)
        x.Expansion()[0x300 + i] = 0x90;
    x.Program(0xDF01, 0x300, 4, 0, 0x80, 0x91);
    EXPECT_EQ(x.Reu().Registers()->command, 0x11);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x304u);
    EXPECT_EQ(x.Reu().Registers()->length, 1);
    // A fetch onto the length register would never end.
    for (uint32_t i = 0; i < 8; ++i)
        x.Expansion()[0x400 + i] = 0xFF;
    x.Program(0xDF08, 0x400, 8, 0, 0x80, 0x91);
    EXPECT_EQ(x.Reu().Registers()->length, 1);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x408u);
    // A fetch onto $FF00, started by $FF00, does not start itself again.
    x.Program(0xFF00, 0x500, 3, 0, 0x80, 0x81);
    EXPECT_EQ(x.Reu().Registers()->length, 3);
    x.m.WriteByte(0xFF00, 0x00);
    EXPECT_EQ(x.Reu().Registers()->length, 1);
    EXPECT_EQ(x.Reu().Registers()->expansionAddress, 0x503u);
    EXPECT_EQ(x.Reu().Registers()->command, 0x11);
}

TEST(ReuActivity, TransferKindShowsThenIdleThenNothing) {
    struct Clock : IClock {
        int64_t now = 5000;
        int64_t Counter() const override { return now; }
        double TicksPerMs() const override { return 1.0; }
    } clock;
    CMemory m;
    Prepare(m);
    std::vector<uint8_t> expansion(CReu::kWrapNarrow);
    CReu reu(expansion.data(), 0, &clock);
    reu.SetMemory(&m);
    reu.Reset();
    EXPECT_EQ(reu.ActivityState(), CReu::kActivityIdle);
    const struct {
        uint8_t command;
        uint32_t state;
    } kinds[] = {{0x90, 7}, {0x91, 10}, {0x92, 4}, {0x93, 1}};
    for (const auto& k : kinds) {
        reu.WriteRegister(CReu::kRegLengthLow, 1, true);
        reu.WriteRegister(CReu::kRegCommand, k.command, true);
        EXPECT_EQ(reu.ActivityState(), k.state);
        clock.now += 700;
        EXPECT_EQ(reu.ActivityState(), k.state);
        clock.now += 1;
        EXPECT_EQ(reu.ActivityState(), CReu::kActivityIdle);
        clock.now += 2299;
        EXPECT_EQ(reu.ActivityState(), CReu::kActivityIdle);
        clock.now += 1;
        EXPECT_EQ(reu.ActivityState(), 0u);
    }
}

TEST(GeoRam, PageAndBlockMoveTheWindow) {
    Expanded x(CartridgeRAM::kKindGeoRam);
    EXPECT_FALSE(x.cart->HasState());
    for (uint32_t i = 0; i < x.cart->ExpansionSize(); i += 0x100)
        x.Expansion()[i] = uint8_t(i >> 8);
    x.Expansion()[0x4200] = 0xE7;
    x.m.WriteByte(0xDFFF, 1); // block 1
    x.m.WriteByte(0xDFFE, 2); // page 2
    EXPECT_EQ(x.cart->GeoRamOffset(), 0x4200u);
    EXPECT_EQ(x.m.ReadByte(0xDE00), 0xE7);
    x.m.WriteByte(0xDE10, 0x3D);
    EXPECT_EQ(x.Expansion()[0x4210], 0x3D);
    EXPECT_TRUE(x.cart->HasState());
    EXPECT_EQ(x.m.ReadByte(0xDF00), 0xFF);
    // The registers repeat over I/O2 by odd and even address; unused bits are dropped.
    x.m.WriteByte(0xDF01, 0xFF);
    x.m.WriteByte(0xDF02, 0xFF);
    EXPECT_EQ(x.cart->GeoRamOffset(), 0x1FFF00u);
    x.Expansion()[0x1FFFFF] = 0x6C;
    EXPECT_EQ(x.m.ReadByte(0xDEFF), 0x6C);
    // A new block keeps the page.
    x.m.WriteByte(0xDFFF, 0x02);
    EXPECT_EQ(x.cart->GeoRamOffset(), 0x00BF00u);
    EXPECT_EQ(x.m.ReadByte(0xDE00), 0xBF);
}

TEST(RamExpansion, ModeSwitchesTakeTheTriggerAndTheWindowWithThem) {
    Expanded x(CartridgeRAM::kKindReu512K);
    EXPECT_FALSE(x.cart->HasState());
    EXPECT_EQ(x.cart->LineBits(), 0x18u);
    x.Program(0xC000, 0, 4, 0, 0, 0x80); // waits for $FF00
    x.cart->SetMode(CartridgeRAM::kKindGeoRam, false);
    x.m.WriteByte(0xFF00, 0x12);
    EXPECT_EQ(x.m.Ram()[0xFF00], 0x12); // the write itself still lands
    EXPECT_EQ(x.cart->Reu(), nullptr);
    EXPECT_EQ(x.m.ReadByte(0xDF00), 0xFF);
    // No device: the accesses go to the I/O backing store.
    x.cart->SetMode(CartridgeRAM::kKindNone, false);
    EXPECT_EQ(x.cart->ExpansionSize(), 0u);
    x.m.WriteByte(0xDE05, 0x44);
    EXPECT_EQ(x.m.IoStore()[0xE05], 0x44);
    EXPECT_EQ(x.m.ReadByte(0xDF00), kIo);
    // Back to an REU: a fresh one, its memory cleared.
    x.cart->SetMode(CartridgeRAM::kKindReu2M, false);
    EXPECT_EQ(x.cart->ExpansionSize(), 2097152u);
    EXPECT_EQ(x.m.ReadByte(0xDF01), 0x10);
    x.Program(0xC000, 0, 4, 0, 0, 0x80);
    x.m.WriteByte(0xFF00, 0);
    EXPECT_EQ(x.Reu().Registers()->machineAddress, 0xC004);
    EXPECT_TRUE(x.cart->HasState());
    // Taken out: the empty port answers again and $FF00 is plain memory.
    x.m.RemoveCartridge();
    EXPECT_EQ(x.m.ReadByte(0xDFFF), 0xAA);
    x.m.WriteByte(0xFF00, 0x99);
    EXPECT_EQ(x.m.Ram()[0xFF00], 0x99);
}

} // namespace
