// Bank-switching cartridges: one sequence of accesses per CRT hardware type, over an image
// whose every ROM byte names its bank and half, with what $8000, $A000, $E000, the lines
// and $DF00 show after each access.

#include "machine/cartridge/bank.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cart_rig.h"
#include "machine/cartridge/freezer.h"
#include "machine/cartridge/ram_expansion.h"

namespace {

using namespace cart_test;
using CPU::CMemory;

constexpr int k16K = 0x00, k8K = 0x08, kUltimax = 0x10, kOff = 0x18;
constexpr int kOpen = 0xFF; // Ultimax leaves $A000-$CFFF undecoded

struct Machine {
    CMemory m;
    FakeCpu cpu;
    Machine(uint16_t type, uint8_t exrom, uint8_t game, int banks = 64) {
        Prepare(m);
        m.SetInterrupt(&cpu);
        const crt_test::CrtBuilder crt = BankedImage(type, banks, exrom, game);
        EXPECT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
    }
};

void RunFamily(uint16_t type, uint8_t exrom, uint8_t game, const std::vector<tStep>& steps) {
    Machine machine(type, exrom, game);
    RunSequence(machine.m, machine.cpu, steps);
}

TEST(CartridgeBank, Type7BankBitsAreSplitAcrossTheByte) {
    RunFamily(7, 0, 0,
              {
                  {Op::Peek, 0xDE00, 0, L(0), H(0), kKernal, k16K, kIo},
                  // Bit 0 gives 8, bits 3-5 give 1.
                  {Op::Write, 0xDE00, 0x09, L(9), H(9), kKernal, k16K, kIo, 0x09},
                  // Only $DE00 is the register; the write still lands in the store.
                  {Op::Write, 0xDE01, 0x03, L(9), H(9), kKernal, k16K, kIo, 0x03},
                  {Op::Read, 0xDE00, 0, L(9), H(9), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x01, L(8), H(8), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x38, L(7), H(7), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x39, L(15), H(15), kKernal, k16K},
                  // A reset keeps bank and lines; the processor fetches its vector again.
                  {Op::HardReset, 0, 0, L(15), H(15), kKernal, k16K, kAny, kAny, "R"},
              });
}

TEST(CartridgeBank, Type8SwitchesOffAndLocksUntilAHardReset) {
    RunFamily(8, 0, 0,
              {
                  {Op::Write, 0xDF00, 0x02, L(2), H(2), kKernal, k16K, 0x02, 0x02},
                  {Op::Write, 0xDF00, 0x05, kRam, kBasic, kKernal, kOff, 0x05},
                  {Op::Write, 0xDE00, 0x01, kRam, kBasic, kKernal, kOff, 0x05, 0x01},
                  // Bank 0, off and locked.
                  {Op::Write, 0xDF00, 0x0C, kRam, kBasic, kKernal, kOff, 0x0C},
                  {Op::Write, 0xDF00, 0x01, kRam, kBasic, kKernal, kOff, 0x01, 0x01},
                  {Op::HardReset, 0, 0, kRam, kBasic, kKernal, kOff, kAny, kAny, "R"},
                  {Op::Write, 0xDF00, 0x01, L(1), H(1), kKernal, k16K},
                  {Op::Write, 0xDF00, 0x0B, L(3), H(3), kKernal, k16K},
                  {Op::Write, 0xDF00, 0x00, L(3), H(3), kKernal, k16K, 0x00},
              });
}

TEST(CartridgeBank, Type8LockBelongsToTheCartridgeNotTheProgram) {
    Machine first(8, 0, 0);
    first.m.WriteByte(0xDF00, 0x09); // bank 1, locked
    Machine second(8, 0, 0);
    second.m.WriteByte(0xDF00, 0x02);
    EXPECT_EQ(second.m.Peek(0x8000), L(2));
    first.m.WriteByte(0xDF00, 0x02);
    EXPECT_EQ(first.m.Peek(0x8000), L(1));
}

TEST(CartridgeBank, Types15And17TakeTheBankFromTheAddress) {
    RunFamily(15, 0, 1,
              {
                  {Op::Read, 0xDE05, 0, L(5), kBasic, kKernal, k8K},
                  // A monitor's read switches nothing.
                  {Op::Peek, 0xDE07, 0, L(5), kBasic, kKernal, k8K},
                  {Op::Write, 0xDF3C, 0x77, L(60), kBasic, kKernal, k8K, kAny, 0x77},
                  {Op::Read, 0xDE40, 0, L(0), kBasic, kKernal, k8K},
                  {Op::Read, 0xDFFF, 0, L(63), kBasic, kKernal, k8K},
              });
    RunFamily(17, 0, 1,
              {
                  {Op::Write, 0xDE05, 0x00, L(0), kBasic, kKernal, k8K, kAny, 0x00},
                  {Op::Read, 0xDE05, 0, L(5), kBasic, kKernal, k8K},
                  {Op::Peek, 0xDE06, 0, L(5), kBasic, kKernal, k8K},
                  {Op::Read, 0xDF21, 0, L(33), kBasic, kKernal, k8K},
              });
}

TEST(CartridgeBank, Type19Bit7SwitchesOffAndAPlainWriteBackOnIn8K) {
    RunFamily(19, 0, 0,
              {
                  {Op::Write, 0xDE00, 0x02, L(2), H(2), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x80, kRam, kBasic, kKernal, kOff},
                  {Op::Write, 0xDE00, 0x01, L(1), kBasic, kKernal, k8K},
                  {Op::Write, 0xDE00, 0x03, L(3), kBasic, kKernal, k8K},
                  {Op::Write, 0xDE01, 0x85, L(3), kBasic, kKernal, k8K},
                  {Op::Write, 0xDE00, 0x85, kRam, kBasic, kKernal, kOff},
                  {Op::Write, 0xDE00, 0x04, L(4), kBasic, kKernal, k8K},
              });
}

TEST(CartridgeBank, Type21TakesOnlyWritesWithBit7) {
    RunFamily(21, 0, 0,
              {
                  {Op::Write, 0xDE00, 0x03, L(0), H(0), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x81, L(1), H(1), kKernal, k16K},
                  {Op::Write, 0xDE00, 0xFE, L(2), H(2), kKernal, k16K},
                  {Op::Write, 0xDF00, 0x83, L(2), H(2), kKernal, k16K, 0x83},
              });
}

TEST(CartridgeBank, Type32StartsInUltimaxWithItsIo2RamErased) {
    RunFamily(32, 1, 0,
              {
                  {Op::Peek, 0xDE00, 0, L(0), kOpen, H(0), kUltimax, 0xFF},
                  {Op::Write, 0xDE02, 0x06, L(0), kBasic, kKernal, k8K},
                  {Op::Write, 0xDE00, 0x05, L(5), kBasic, kKernal, k8K, 0xFF, 0x05},
                  {Op::Write, 0xDE02, 0x07, L(5), H(5), kKernal, k16K},
                  {Op::Write, 0xDE02, 0x04, kRam, kBasic, kKernal, kOff},
                  {Op::Write, 0xDE02, 0x05, L(5), kOpen, H(5), kUltimax},
                  // Address bit 1 picks bank or lines.
                  {Op::Write, 0xDE01, 0x09, L(9), kOpen, H(9), kUltimax},
                  {Op::Write, 0xDE03, 0x02, L(9), H(9), kKernal, k16K},
                  // I/O2 is 256 bytes of RAM: the backing store.
                  {Op::Write, 0xDF10, 0x42, L(9), H(9), kKernal, k16K, 0xFF, 0x42},
                  // With I/O banked out I/O2 stays reachable, the registers in I/O1 do not.
                  {Op::Write, 0x0001, 0x37, L(9), H(9), kKernal, k16K},
                  {Op::Write, 0x0000, 0x2F, L(9), H(9), kKernal, k16K},
                  {Op::Write, 0x0001, 0x30, kRam, kRam, kRam, k16K},
                  {Op::Write, 0xDF20, 0x33, kRam, kRam, kRam, k16K, kAny, 0x33, nullptr, 0xDF20,
                   0x33, kRam},
                  {Op::Write, 0xDE00, 0x0B, kRam, kRam, kRam, k16K, kAny, 0x05, nullptr, 0xDE00,
                   0x0B, 0x0B},
                  {Op::Write, 0x0001, 0x37, L(9), H(9), kKernal, k16K, 0xFF},
                  // Every hard reset runs the start-up again.
                  {Op::HardReset, 0, 0, L(0), kOpen, H(0), kUltimax, 0xFF, kAny, "R", 0xDF10, 0xFF},
              });
}

TEST(CartridgeBank, Type53MapsTwoRamBanksThatAlsoWriteThrough) {
    RunFamily(
        53, 0, 0,
        {
            {Op::Write, 0xDE80, 0x08, 0xFF, 0xFF, kKernal, k16K},
            {Op::Write, 0x8000, 0x5A, 0x5A, 0xFF, kKernal, k16K, kAny, kAny, nullptr, 0x8000, 0x5A,
             0x5A},
            {Op::Write, 0xA001, 0x6B, 0x5A, 0xFF, kKernal, k16K, kAny, kAny, nullptr, 0xA001, 0x6B,
             0x6B},
            // Bank 257 starts 16 KB further on in the RAM.
            {Op::Write, 0xDE80, 0x0A, 0xFF, 0xFF, kKernal, k16K},
            {Op::Write, 0x8000, 0x11, 0x11, 0xFF, kKernal, k16K, kAny, kAny, nullptr, 0x8000, 0x11,
             0x11},
            {Op::Write, 0xDE80, 0x08, 0x5A, 0xFF, kKernal, k16K, kAny, kAny, nullptr, 0xA001, 0x6B},
            {Op::Write, 0xDE80, 0x02, L(1), H(1), kKernal, k16K},
            {Op::Write, 0xDE80, 0x0C, L(0), H(0), kKernal, k16K},
            {Op::Write, 0xDE80, 0x16, 0x11, kBasic, kKernal, kOff},
            {Op::Write, 0xDE00, 0x08, 0x11, kBasic, kKernal, kOff},
            {Op::Write, 0xDEFF, 0x06, L(3), H(3), kKernal, k16K},
        });
}

TEST(CartridgeDoubleBank, RomlAndRomhSwitchApart) {
    RunFamily(5, 0, 0,
              {
                  {Op::Write, 0xDE00, 17, L(0), H(17), kKernal, k16K},
                  {Op::Write, 0xDE00, 3, L(3), H(17), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x3F, L(3), H(63), kKernal, k16K},
                  {Op::Write, 0xDE00, 0x4F, L(15), H(63), kKernal, k16K},
              });
    // GAME high: every bank number is a ROML bank.
    RunFamily(5, 0, 1,
              {
                  {Op::Write, 0xDE00, 17, L(17), kBasic, kKernal, k8K},
                  {Op::Write, 0xDE00, 2, L(2), kBasic, kKernal, k8K},
              });
    // Ultimax: ROMH shows at $E000.
    RunFamily(5, 1, 0,
              {
                  {Op::Write, 0xDE00, 20, L(0), kOpen, H(20), kUltimax},
                  {Op::Write, 0xDE00, 4, L(4), kOpen, H(20), kUltimax},
              });
}

TEST(CartridgeBank, TypeWithoutAClassOfItsOwnSwitchesBanksThroughDE00) {
    for (uint16_t type : {9, 36, 200}) {
        SCOPED_TRACE(type);
        RunFamily(type, 0, 0,
                  {
                      {Op::Write, 0xDE00, 0x45, L(5), H(5), kKernal, k16K, kAny, 0x45},
                      {Op::Write, 0xDE01, 0x07, L(5), H(5), kKernal, k16K},
                      {Op::Write, 0xDF00, 0x02, L(5), H(5), kKernal, k16K, 0x02},
                      {Op::Read, 0xDE00, 0, L(5), H(5), kKernal, k16K},
                  });
    }
}

TEST(CartridgeBank, HardResetKeepsOnlyBit7OfTheVideoControlRegister) {
    const struct {
        uint16_t type;
        uint8_t after; // $D011 in the backing store after the reset
    } cases[] = {
        {0, 0x9B}, // the plain cartridge leaves the screen alone
        {1, 0x80},  {3, 0x80},  {5, 0x80},  {7, 0x80},  {8, 0x80},  {15, 0x80},
        {17, 0x80}, {19, 0x80}, {21, 0x80}, {32, 0x80}, {53, 0x80}, {9, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Machine machine(c.type, 0, 0, 4);
        machine.m.IoStore()[0x011] = 0x9B;
        machine.cpu.resets = 0;
        machine.m.Cartridge()->Reset(&machine.cpu, true);
        EXPECT_EQ(machine.m.IoStore()[0x011], c.after);
        EXPECT_EQ(machine.cpu.resets, 1);
        // A reset that is not hard touches nothing.
        machine.m.IoStore()[0x011] = 0x9B;
        machine.m.Cartridge()->Reset(&machine.cpu, false);
        EXPECT_EQ(machine.m.IoStore()[0x011], 0x9B);
        EXPECT_EQ(machine.cpu.resets, 1);
    }
}

TEST(CartridgeFactory, EveryTypeGetsItsClassAndParameters) {
    const struct {
        uint32_t type;
        uint32_t ioMask;
        bool isBank;
    } cases[] = {
        {0, 0, false},    {1, 0xC, true},   {3, 0x3, true}, {5, 0, true},     {7, 0, true},
        {8, 0, true},     {15, 0, true},    {17, 0, true},  {19, 0, true},    {21, 0, true},
        {32, 0xA, true},  {53, 0, true},    {9, 0, true},   {4096, 0, false}, {4097, 0, false},
        {4098, 0, false}, {4099, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<CPU::IRomModule> cart(CreateCartridge(c.type));
        ASSERT_NE(cart, nullptr);
        EXPECT_EQ(cart->Type(), c.type);
        EXPECT_EQ(cart->IoMask(), c.ioMask);
        EXPECT_EQ(dynamic_cast<CPU::CartridgeBank*>(cart.get()) != nullptr, c.isBank);
    }
    std::unique_ptr<CPU::IRomModule> cart(CreateCartridge(5));
    EXPECT_NE(dynamic_cast<CPU::CartridgeDoubleBank*>(cart.get()), nullptr);
    cart.reset(CreateCartridge(53));
    EXPECT_NE(dynamic_cast<CPU::CartridgeRamBank*>(cart.get()), nullptr);
    cart.reset(CreateCartridge(1));
    EXPECT_NE(dynamic_cast<CPU::CartridgeActionReplay*>(cart.get()), nullptr);
    cart.reset(CreateCartridge(3));
    EXPECT_NE(dynamic_cast<CPU::CartridgeFinalCartridgeIII*>(cart.get()), nullptr);
    cart.reset(CreateCartridge(4098));
    EXPECT_NE(dynamic_cast<CPU::CartridgeRAM*>(cart.get()), nullptr);
    EXPECT_EQ(CreateSpecialCartridge(5), nullptr);
}

TEST(CartridgeBank, DetachGivesTheAreaBackToTheEmptyPort) {
    Machine machine(7, 0, 0);
    machine.m.WriteByte(0xDE00, 0x01);
    EXPECT_EQ(machine.m.Peek(0x8000), L(8));
    machine.m.RemoveCartridge();
    // The identification sequence of the empty port answers again.
    EXPECT_EQ(machine.m.ReadByte(0xDFFF), 0xAA);
    EXPECT_EQ(machine.m.ReadByte(0xDFFF), 0x55);
    EXPECT_EQ(machine.m.Peek(0x8000), kRam);
}

} // namespace
