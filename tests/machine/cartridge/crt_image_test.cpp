#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crt_builder.h"
#include "machine/cartridge/cartridge.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"
#include "platform/resources.h"

namespace {

using CPU::CMemory;
using crt_test::CrtBuilder;

void PrepareMachine(CMemory& m) {
    m.AllocateRam();
    std::vector<uint8_t> basic(8192, 0x22), kernal(8192, 0x44);
    m.LoadRomBytes(CPU::kBankBasic, basic.data(), 8192);
    m.LoadRomBytes(CPU::kBankKernal, kernal.data(), 8192);
    m.PowerOn();
}

const CartridgeBankMap& ChipsOf(const CMemory& m) {
    return static_cast<const CPU::CartridgeDefault*>(m.Cartridge())->Chips();
}

TEST(CrtImage, ChipsLandInTheirBankAndHalf) {
    CMemory m;
    PrepareMachine(m);
    CrtBuilder crt(0, 0, 0);
    crt.Chip(0, 0x8000, 0x4000, 0x00, true);
    ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
    ASSERT_NE(m.Cartridge(), nullptr);
    EXPECT_EQ(m.CartridgeImageSize(), 0x4000u);
    EXPECT_EQ(m.CartridgeRom()[0x0001], 0x01);
    EXPECT_EQ(m.CartridgeRom()[0x3FFF], 0xFF & 0x3FFF);
    EXPECT_EQ(m.CartridgeRom()[0x4000], 0xFF); // untouched buffer is erased ROM
    EXPECT_EQ(m.ReadByte(0x8002), 0x02);
    EXPECT_EQ(m.ReadByte(0xA003), 0x03); // 16 KB mode: ROMH at $A000

    // An Ultimax image's ROMH at $E000 sits in the upper half of bank 0.
    CrtBuilder ultimax(0, 1, 0);
    ultimax.Chip(0, 0xE000, 0x2000, 0x40, true).Chip(0, 0x8000, 0x2000, 0x10);
    ASSERT_TRUE(m.LoadCrt(ultimax.Data(), ultimax.Size()));
    EXPECT_TRUE(m.IsUltimax());
    EXPECT_EQ(m.CartridgeRom()[0x2000], 0x40);
    EXPECT_EQ(m.ReadByte(0xE001), 0x41);
    EXPECT_EQ(m.ReadByte(0xFFFF), uint8_t(0x40 + 0x1FFF));
    EXPECT_EQ(m.ReadByte(0x8000), 0x10);
    EXPECT_EQ(m.ReadByte(0x4000), 0xFF); // not decoded in Ultimax mode
    EXPECT_EQ(m.CartridgeImageSize(), 0x4000u);

    // Later banks, and the 8 KB mode of an image with GAME high.
    CrtBuilder banks(0, 0, 1);
    banks.Chip(3, 0x8000, 0x2000, 0x33).Chip(1, 0x8000, 0x2000, 0x11);
    ASSERT_TRUE(m.LoadCrt(banks.Data(), banks.Size()));
    EXPECT_EQ(m.CartridgeRom()[3 * 0x4000], 0x33);
    EXPECT_EQ(m.CartridgeRom()[1 * 0x4000 + 0x1FFF], 0x11);
    EXPECT_EQ(m.CartridgeImageSize(), 3u * 0x4000 + 0x2000);
    EXPECT_EQ(m.Cartridge()->LineBits(), CPU::IRomModule::kGameHigh);
    EXPECT_EQ(m.ReadByte(0xA000), 0x22); // BASIC stays in 8 KB mode
    const CartridgeBankMap& chips = ChipsOf(m);
    ASSERT_EQ(chips.Count(), 1u);
    EXPECT_EQ(chips[0].bank, 3);
    EXPECT_EQ(chips.BankCount(0x2000), 4u);
}

TEST(CrtImage, HeaderLengthPlacesTheFirstPacket) {
    struct Case {
        uint32_t headerLength; // as stored
        uint32_t packetAt;     // where the packet really is
    } cases[] = {{0, 0x40}, {0x20, 0x40}, {0x40, 0x40}, {0x50, 0x50}};
    for (const Case& c : cases) {
        CrtBuilder crt(0, 0, 1, c.packetAt);
        crt.Put32(0x10, c.headerLength);
        crt.Chip(0, 0x8000, 0x10, 0x5E);
        CMemory m;
        PrepareMachine(m);
        EXPECT_TRUE(m.LoadCrt(crt.Data(), crt.Size())) << c.headerLength;
        EXPECT_EQ(m.CartridgeRom()[0], 0x5E) << c.headerLength;
    }
}

TEST(CrtImage, HeaderOnlyImageAttachesWithAnEmptyChipList) {
    CMemory m;
    PrepareMachine(m);
    CrtBuilder crt(CPU::IRomModule::kTypeDebug, 1, 1);
    ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
    ASSERT_NE(m.Cartridge(), nullptr);
    EXPECT_EQ(m.Cartridge()->Type(), CPU::IRomModule::kTypeDebug);
    EXPECT_EQ(ChipsOf(m).Count(), 0u);
    EXPECT_EQ(m.CartridgeImageSize(), 0u);
    EXPECT_EQ(m.ReadByte(0xA000), 0x22);

    // An unknown hardware type still attaches a working cartridge.
    CrtBuilder odd(200, 0, 1);
    odd.Chip(0, 0x8000, 0x2000, 0x6A);
    ASSERT_TRUE(m.LoadCrt(odd.Data(), odd.Size()));
    EXPECT_EQ(m.ReadByte(0x8000), 0x6A);
}

TEST(CrtImage, PacketsThatDoNotFitAreRefusedWithoutTouchingMemoryOutsideThem) {
    struct Case {
        const char* what;
        std::vector<uint8_t> (*make)();
        bool attached; // a cartridge with the good chip before the bad one
    };
    static const auto good = [] {
        CrtBuilder crt(0, 0, 1);
        crt.Chip(0, 0x8000, 0x2000, 0x01);
        return crt;
    };
    const Case cases[] = {
        {"header cut",
         [] {
             auto b = good().Bytes();
             b.resize(0x3F);
             return b;
         },
         false},
        {"packet header cut",
         [] {
             auto b = good().Bytes();
             b.insert(b.end(), {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10});
             return b;
         },
         true},
        {"data past the end",
         [] {
             CrtBuilder crt = good();
             crt.Chip(1, 0x8000, 0x100, 0x02);
             crt.Bytes().resize(crt.Size() - 1);
             return crt.Bytes();
         },
         true},
        {"bank past the buffer",
         [] {
             CrtBuilder crt = good();
             crt.Chip(64, 0x8000, 0x10, 0x02);
             return crt.Bytes();
         },
         true},
        {"last bank overrun",
         [] {
             CrtBuilder crt = good();
             crt.Chip(63, 0xA000, 0x4000, 0x02);
             return crt.Bytes();
         },
         true},
        {"load below $8000",
         [] {
             CrtBuilder crt = good();
             crt.Chip(0, 0x7FFF, 0x10, 0x02);
             return crt.Bytes();
         },
         true},
        {"not a CHIP",
         [] {
             CrtBuilder crt = good();
             crt.Chip(1, 0x8000, 0x10, 0x02);
             crt.Bytes()[crt.Size() - 0x10 - 16 + 3] = 'Q';
             return crt.Bytes();
         },
         true},
    };
    for (const Case& c : cases) {
        CMemory m;
        PrepareMachine(m);
        std::vector<uint8_t> image = c.make();
        EXPECT_FALSE(m.LoadCrt(image.data(), uint32_t(image.size()))) << c.what;
        EXPECT_EQ(m.Cartridge() != nullptr, c.attached) << c.what;
        if (c.attached) {
            EXPECT_EQ(m.CartridgeRom()[0], 0x01) << c.what;
            EXPECT_EQ(m.CartridgeRom()[0x4000], 0xFF) << c.what; // the bad chip copied nothing
            EXPECT_EQ(m.CartridgeImageSize(), 0x2000u) << c.what;
        }
    }

    // The very last bytes of the buffer are reachable; one more is not.
    CMemory m;
    PrepareMachine(m);
    CrtBuilder last(0, 0, 0);
    last.Chip(63, 0x8000, 0x4000, 0x63);
    EXPECT_TRUE(m.LoadCrt(last.Data(), last.Size()));
    EXPECT_EQ(m.CartridgeRom()[CMemory::kCartridgeBufferSize - 1], 0x63);
    EXPECT_EQ(m.CartridgeImageSize(), CMemory::kCartridgeBufferSize);
    CrtBuilder beyond(0, 0, 0);
    beyond.Chip(63, 0x8000, 0x4001, 0x63);
    EXPECT_FALSE(m.LoadCrt(beyond.Data(), beyond.Size()));
    // A header length past the image is no cartridge (1000 bytes of $FF named .crt look
    // like that); one that ends exactly at the file's end is a header-only image.
    CrtBuilder far(0, 0, 1);
    far.Put32(0x10, 0xFFFFFFFF);
    EXPECT_FALSE(m.LoadCrt(far.Data(), far.Size()));
    EXPECT_EQ(m.Cartridge(), nullptr);
    const std::vector<uint8_t> junk(1000, 0xFF);
    EXPECT_FALSE(m.LoadCrt(junk.data(), uint32_t(junk.size())));
    EXPECT_EQ(m.Cartridge(), nullptr);
    CrtBuilder exact(0, 0, 1);
    exact.Put32(0x10, exact.Size());
    EXPECT_TRUE(m.LoadCrt(exact.Data(), exact.Size()));
    EXPECT_EQ(ChipsOf(m).Count(), 0u);
}

TEST(CrtImage, StreamsResourcesAndTypeOnlyAttaches) {
    CMemory m;
    PrepareMachine(m);
    CPU::CSMem closed;
    EXPECT_FALSE(m.LoadCrtStream(&closed));
    EXPECT_EQ(m.Cartridge(), nullptr);

    CrtBuilder crt(0, 0, 1);
    crt.Chip(0, 0x8000, 0x2000, 0x4D);
    CPU::CSMem file(TBuffer(crt.Data(), crt.Size()), u"game.crt");
    EXPECT_TRUE(m.LoadCrtStream(&file));
    EXPECT_EQ(m.ReadByte(0x8000), 0x4D);

    EXPECT_FALSE(m.LoadBuiltinCrt());
    EXPECT_EQ(m.Cartridge(), nullptr);
    EXPECT_EQ(m.CartridgeRom(), nullptr);
    platform::RegisterResource("CRT", 143, crt.Data(), crt.Size());
    EXPECT_TRUE(m.LoadBuiltinCrt());
    EXPECT_EQ(m.ReadByte(0x9FFF), 0x4D);
    platform::UnregisterResource("CRT", 143);

    struct Case {
        uint32_t flags;
        uint32_t lines;
    } cases[] = {{0, 0}, {0x10, 0x10}, {0x08, 0x08}, {0x18, 0x18}};
    for (const Case& c : cases) {
        uint32_t flags = c.flags;
        CPU::IRomModule* cart = m.AttachCartridge(&flags, CPU::IRomModule::kTypePlugin, false);
        ASSERT_NE(cart, nullptr);
        EXPECT_EQ(m.Cartridge(), cart);
        EXPECT_EQ(cart->LineBits(), c.lines);
        EXPECT_EQ(m.CartridgeRom(), nullptr);
        EXPECT_EQ(m.CartridgeBank(), 0u);
    }
    m.RemoveCartridge();
    EXPECT_EQ(m.Cartridge(), nullptr);
    EXPECT_EQ(m.CurrentMode(), 0x1Fu);
}

} // namespace
