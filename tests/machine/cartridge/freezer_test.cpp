// The freezer cartridges: control register and freeze sequences with the NMI edges they
// give, over a four-bank image whose every ROM byte names its bank and half.

#include "machine/cartridge/freezer.h"

#include <gtest/gtest.h>

#include "cart_rig.h"

namespace {

using namespace cart_test;
using CPU::CMemory;

constexpr int k16K = 0x00, k8K = 0x08, kUltimax = 0x10, kOff = 0x18;
constexpr int kOpen = 0xFF;

struct Freezer {
    CMemory m;
    FakeCpu cpu;
    explicit Freezer(uint16_t type) {
        Prepare(m);
        m.SetInterrupt(&cpu);
        // The header asks for 8 KB mode; both freezers start as they decide themselves.
        const crt_test::CrtBuilder crt = BankedImage(type, 4, 0, 1);
        EXPECT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
    }
};

TEST(CartridgeFinalCartridgeIII, ControlAndFreezeMoveLinesBanksAndTheNmi) {
    Freezer f(CPU::CartridgeFinalCartridgeIII::kCrtType);
    // Attached and reset hard: 16 KB, bank 0, register $40, the NMI let go.
    EXPECT_EQ(f.cpu.events, "Rn");
    auto* fc = static_cast<CPU::CartridgeFinalCartridgeIII*>(f.m.Cartridge());
    EXPECT_EQ(fc->Control(), 0x40);
    EXPECT_EQ(fc->LedState(), 10u);
    RunSequence(f.m, f.cpu,
                {
                    // I/O1 and I/O2 show the last 512 bytes of the bank's ROML.
                    {Op::Peek, 0xDE00, 0, L(0), H(0), kKernal, k16K, L(0), kAny, ""},
                    // Bank 2, both lines high, NMI still released; writes reach the store.
                    {Op::Write, 0xDFFF, 0x72, kRam, kBasic, kKernal, kOff, L(2), 0x72, ""},
                    // Hidden: bank 0, 16 KB, NMI released; then writes are ignored.
                    {Op::Write, 0xDFFF, 0xC0, L(0), H(0), kKernal, k16K, L(0), 0xC0, ""},
                    {Op::Write, 0xDFFF, 0x00, L(0), H(0), kKernal, k16K, L(0), 0x00, ""},
                    // Freeze: Ultimax with the bank kept, and bit 6 falls: the NMI.
                    {Op::Freeze, 0, 0, L(0), kOpen, H(0), kUltimax, L(0), kAny, "N"},
                    // A second freeze finds bit 6 already 0: no new edge.
                    {Op::Freeze, 0, 0, L(0), kOpen, H(0), kUltimax, L(0), kAny, ""},
                    {Op::Write, 0xDFFF, 0x41, L(1), H(1), kKernal, k16K, L(1), 0x41, "n"},
                    // Hiding and pulling the NMI in one write.
                    {Op::Write, 0xDFFF, 0x81, L(1), H(1), kKernal, k16K, L(1), 0x81, "N"},
                    // A hidden cartridge keeps its state through a hard reset.
                    {Op::HardReset, 0, 0, L(1), H(1), kKernal, k16K, L(1), kAny, "R"},
                    // Bit 6 was already 0: the freeze gives no edge.
                    {Op::Freeze, 0, 0, L(1), kOpen, H(1), kUltimax, L(1), kAny, ""},
                    {Op::HardReset, 0, 0, L(0), H(0), kKernal, k16K, L(0), kAny, "Rn"},
                });
    EXPECT_EQ(fc->Control(), 0x40);
    f.m.WriteByte(0xDFFF, 0xC0);
    EXPECT_EQ(fc->LedState(), 11u);
}

TEST(CartridgeFinalCartridgeIII, RomStaysReadableInIoWithIoBankedOut) {
    Freezer f(CPU::CartridgeFinalCartridgeIII::kCrtType);
    f.m.CartridgeRom()[2 * CMemory::kCartridgeBankSize + 0x1E00] = 0x7E;
    f.m.WriteByte(0xDFFF, 0x42); // bank 2, 16 KB
    f.m.WriteByte(0x0000, 0x2F);
    f.m.WriteByte(0x0001, 0x30); // RAM everywhere
    EXPECT_EQ(f.m.Peek(0x8000), kRam);
    EXPECT_EQ(f.m.ReadByte(0xDE00), 0x7E);
    EXPECT_EQ(f.m.ReadByte(0xDFFF), L(2));
    // Writes do not reach the register with I/O banked out: they land in RAM.
    f.m.WriteByte(0xDFFF, 0x70);
    EXPECT_EQ(f.m.Ram()[0xDFFF], 0x70);
    EXPECT_EQ(static_cast<CPU::CartridgeFinalCartridgeIII*>(f.m.Cartridge())->Control(), 0x42);
}

TEST(CartridgeActionReplay, ControlFreezeAndItsRamAt8000E000AndDF00) {
    Freezer f(CPU::CartridgeActionReplay::kCrtType);
    // Attached and reset hard: 8 KB, bank 0, register 3; the freezer raises nothing.
    EXPECT_EQ(f.cpu.events, "R");
    auto* ar = static_cast<CPU::CartridgeActionReplay*>(f.m.Cartridge());
    EXPECT_EQ(ar->Control(), 3);
    EXPECT_EQ(ar->LedState(), 10u);
    RunSequence(
        f.m, f.cpu,
        {
            // With its RAM off I/O2 shows ROML's first page.
            {Op::Peek, 0xDE00, 0, L(0), kBasic, kKernal, k8K, L(0), kAny, ""},
            // $22: 16 KB, bank 0, RAM for ROML.
            {Op::Write, 0xDE00, 0x22, 0xFF, H(0), kKernal, k16K, 0xFF, 0x22, ""},
            {Op::Write, 0x8123, 0x77, 0xFF, H(0), kKernal, k16K, 0xFF, kAny, "", 0x8123, 0x77,
             kRam},
            {Op::Write, 0x8000, 0x31, 0x31, H(0), kKernal, k16K, 0xFF, kAny, "", 0x8000, 0x31,
             kRam},
            // I/O2 is the RAM's last page, and takes the write itself.
            {Op::Write, 0xDF00, 0x32, 0x31, H(0), kKernal, k16K, 0x32, kIo, "", 0x9F00, 0x32},
            {Op::Write, 0xDE00, 0x1B, L(3), kBasic, kKernal, k8K, L(3), 0x1B, ""},
            // $04: disabled (lines from bits 0-1: Ultimax); nothing is taken any more.
            {Op::Write, 0xDE00, 0x04, L(0), kOpen, L(0), kUltimax, kIo, 0x04, ""},
            {Op::Write, 0xDE00, 0x00, L(0), kOpen, L(0), kUltimax, kIo, 0x00, ""},
            // Freeze: Ultimax, bank 0, the RAM at $8000, $E000 and $DF00; no interrupt.
            {Op::Freeze, 0, 0, 0x31, kOpen, 0x31, kUltimax, 0x32, kAny, "", 0xE123, 0x77},
            {Op::Freeze, 0, 0, 0x31, kOpen, 0x31, kUltimax, 0x32, kAny, ""},
            // RAM off in Ultimax: ROMH at $E000 is ROML seen again.
            {Op::Write, 0xDE00, 0x08, L(1), kOpen, L(1), kUltimax, L(1), 0x08, ""},
            {Op::HardReset, 0, 0, L(0), kBasic, kKernal, k8K, L(0), kAny, "R"},
            // The register stays writable with I/O banked out.
            {Op::Write, 0x0001, 0x37, L(0), kBasic, kKernal, k8K},
            {Op::Write, 0x0000, 0x2F, L(0), kBasic, kKernal, k8K},
            {Op::Write, 0x0001, 0x30, kRam, kRam, kRam, k8K},
            {Op::Write, 0xDE00, 0x22, kRam, kRam, kRam, k16K, kAny, 0x22, "", 0xDE00, kRam, kRam},
            {Op::Write, 0x0001, 0x37, 0x31, H(0), kKernal, k16K},
        });
    f.m.WriteByte(0xDE00, 0x04);
    EXPECT_EQ(ar->LedState(), 11u);
    // A disabled cartridge keeps its state through a hard reset.
    ar->Reset(&f.cpu, true);
    EXPECT_EQ(ar->Control(), 0x04);
    EXPECT_EQ(ar->LineBits(), uint32_t(kUltimax));
}

} // namespace
