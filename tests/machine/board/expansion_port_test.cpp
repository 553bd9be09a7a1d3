// The board and its expansion port: the RAM expansion every hard reset plugs in, a
// changed setting applied to the running machine, and the freeze button.

#include <gtest/gtest.h>

#include <vector>

#include "board_rig.h"
#include "machine/cartridge/freezer.h"
#include "machine/cartridge/ram_expansion.h"
#include "tests/machine/cartridge/crt_builder.h"

namespace CPU::board_test {
namespace {

class BoardExpansionPort : public BoardTest {
protected:
    CartridgeRAM* RamExpansion() {
        IRomModule* cart = Memory().Cartridge();
        return cart && cart->Type() == IRomModule::kTypeRamExpansion
                   ? static_cast<CartridgeRAM*>(cart)
                   : nullptr;
    }
};

TEST_F(BoardExpansionPort, HardResetPlugsInTheConfiguredRamExpansion) {
    for (uint32_t kind :
         {CartridgeRAM::kKindReu2M, CartridgeRAM::kKindReu512K, CartridgeRAM::kKindGeoRam}) {
        SCOPED_TRACE(kind);
        board->SetRamExpansion(kind);
        EXPECT_EQ(board->RamExpansion(), kind);
        board->Reset(true, nullptr);
        ASSERT_NE(RamExpansion(), nullptr);
        EXPECT_EQ(RamExpansion()->Kind(), kind);
        EXPECT_EQ(RamExpansion()->ExpansionSize(), CartridgeRAM::SizeOf(kind));
    }
    // A reset that is not hard keeps the expansion and what it holds.
    CartridgeRAM* geo = RamExpansion();
    geo->Expansion()[0x1234] = 0x56;
    board->Reset(false, nullptr);
    EXPECT_EQ(RamExpansion(), geo);
    EXPECT_EQ(geo->Expansion()[0x1234], 0x56);
    // Off, and a kind that does not exist, leave the port empty.
    for (uint32_t kind : {0u, 7u}) {
        board->SetRamExpansion(kind);
        EXPECT_EQ(board->RamExpansion(), 0u);
        board->Reset(true, nullptr);
        EXPECT_EQ(Memory().Cartridge(), nullptr);
    }
}

TEST_F(BoardExpansionPort, MachineBootsWithAnReuAndACartridgeImageTakesThePort) {
    board->SetRamExpansion(CartridgeRAM::kKindReu512K);
    Boot();
    EXPECT_GE(FindRow("READY."), 0);
    ASSERT_NE(RamExpansion(), nullptr);
    EXPECT_EQ(Memory().Peek(0xDF06), 0xF8); // its bank register, as a program finds it

    crt_test::CrtBuilder crt(7, 0, 1);
    crt.Chip(0, 0x8000, 0x2000, 0x3C);
    CSMem image(TBuffer(crt.Data(), crt.Size()), u"game.crt");
    EXPECT_TRUE(board->ResetWithCartridge(&image));
    ASSERT_NE(Memory().Cartridge(), nullptr);
    EXPECT_EQ(Memory().Cartridge()->Type(), 7u);
    EXPECT_EQ(Memory().Peek(0x8000), 0x3C);
    // An image the memory cannot use: the configured expansion instead.
    CSMem broken(TBuffer("C64", 3), u"broken.crt");
    EXPECT_FALSE(board->ResetWithCartridge(&broken));
    ASSERT_NE(RamExpansion(), nullptr);
}

TEST_F(BoardExpansionPort, ChangedSettingSwapsOrRemovesTheExpansionWithoutAReset) {
    Boot();
    const uint16_t pc = Cpu().Registers().pc;
    CartridgeRAM* reu = board->ApplyRamExpansion(CartridgeRAM::kKindReu512K);
    ASSERT_NE(reu, nullptr);
    EXPECT_EQ(RamExpansion(), reu);
    EXPECT_EQ(Cpu().Registers().pc, pc) << "the running program goes on";
    // The same kind again changes nothing.
    reu->Expansion()[10] = 0x77;
    EXPECT_EQ(board->ApplyRamExpansion(CartridgeRAM::kKindReu512K), reu);
    EXPECT_EQ(reu->Expansion()[10], 0x77);
    CartridgeRAM* geo = board->ApplyRamExpansion(CartridgeRAM::kKindGeoRam);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->Kind(), CartridgeRAM::kKindGeoRam);
    EXPECT_EQ(board->ApplyRamExpansion(0), nullptr);
    EXPECT_EQ(Memory().Cartridge(), nullptr);
    // Switching it off leaves a cartridge that is no RAM expansion alone.
    crt_test::CrtBuilder crt(0, 0, 1);
    crt.Chip(0, 0x8000, 0x2000, 0x3C);
    ASSERT_TRUE(Memory().LoadCrt(crt.Data(), crt.Size()));
    EXPECT_EQ(board->ApplyRamExpansion(0), nullptr);
    ASSERT_NE(Memory().Cartridge(), nullptr);
    EXPECT_EQ(Memory().Cartridge()->Type(), 0u);
}

TEST_F(BoardExpansionPort, PlayWithoutATapeDriveFreezesTheCartridge) {
    Boot();
    crt_test::CrtBuilder crt(CartridgeFinalCartridgeIII::kCrtType, 0, 0);
    for (uint16_t bank = 0; bank < 4; ++bank)
        crt.Chip(bank, 0x8000, 0x4000, uint8_t(0x10 + bank));
    ASSERT_TRUE(Memory().LoadCrt(crt.Data(), crt.Size()));
    auto* fc = static_cast<CartridgeFinalCartridgeIII*>(Memory().Cartridge());
    ASSERT_TRUE(board->SetSetting("tape_sound", 0)); // tape drive disabled
    EXPECT_TRUE(board->Command(CBoard::kCommandTapePlay));
    EXPECT_TRUE(Memory().IsUltimax());
    EXPECT_EQ(fc->Control() & CartridgeFinalCartridgeIII::kControlNmiReleased, 0);
    EXPECT_NE(Cpu().Line(CProcessor::kLineNmi) & SourceBits(TInterruptSource::Crt), 0u);
    ASSERT_TRUE(board->SetSetting("tape_sound", 2));
}

} // namespace
} // namespace CPU::board_test
