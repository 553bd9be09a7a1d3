// Snapshots of every cartridge class: saved, loaded into a fresh machine and saved again
// they give the same bytes, and both machines then answer the same accesses alike.
// Values in a snapshot that a class cannot hold fail the load and leave the machine as
// it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cart_rig.h"
#include "machine/cartridge/bank.h"
#include "machine/cartridge/freezer.h"
#include "machine/cartridge/ram_expansion.h"
#include "machine/state/stream.h"

namespace {

using namespace cart_test;
using CPU::CartridgeRAM;
using CPU::CMemory;

std::vector<uint8_t> Save(CMemory& m) {
    CPU::CSMem out;
    out.SetVersion(6);
    EXPECT_TRUE(m.SaveState(&out));
    const TBuffer b = out.ReadAll();
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

bool Load(CMemory& m, const std::vector<uint8_t>& bytes) {
    CPU::CSMem in(TBuffer(bytes.data(), uint32_t(bytes.size())));
    in.SetVersion(6);
    return m.LoadState(&in);
}

void Plug(CMemory& m, uint16_t type, uint8_t exrom = 0, uint8_t game = 0) {
    const crt_test::CrtBuilder crt = BankedImage(type, 4, exrom, game);
    ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
}

CartridgeRAM* PlugRam(CMemory& m, uint32_t kind) {
    auto* cart = static_cast<CartridgeRAM*>(
        m.AttachCartridge(nullptr, CPU::IRomModule::kTypeRamExpansion, true));
    cart->SetMode(kind, false);
    return cart;
}

// The REU's registers as a program writes them, the command last.
void ReuTransfer(CMemory& m, uint16_t machine, uint32_t expansion, uint16_t length,
                 uint8_t command) {
    const uint8_t bytes[] = {uint8_t(machine),        uint8_t(machine >> 8),    uint8_t(expansion),
                             uint8_t(expansion >> 8), uint8_t(expansion >> 16), uint8_t(length),
                             uint8_t(length >> 8)};
    for (uint16_t i = 0; i < sizeof bytes; ++i)
        m.WriteByte(uint16_t(0xDF02 + i), bytes[i]);
    m.WriteByte(0xDF01, command);
}

// What a machine shows, after each access of a script that pokes at every kind's
// registers: the ROM windows, I/O1/I/O2, the lines, the interrupt lines.
std::string Behaviour(CMemory& m, FakeCpu& cpu) {
    struct tPoke {
        uint16_t address;
        uint8_t value;
    };
    static constexpr tPoke kScript[] = {
        {0xDF00, 0x0A}, {0xDE00, 0x23}, {0xDE02, 0x06}, {0xDE80, 0x0A}, {0xDFFF, 0x41},
        {0x8010, 0x5A}, {0xA020, 0x6B}, {0xDF10, 0x44}, {0xDE00, 0x81}, {0xDFFE, 0x03},
        {0xDE20, 0x7C}, {0xDF09, 0xE0}, {0xDF07, 0x10}, {0xDF08, 0x00}, {0xDF01, 0x90},
        {0xDF01, 0x80}, {0xFF00, 0x00}, {0xDE00, 0x00}, {0xDFFF, 0x00},
    };
    static constexpr uint16_t kLooks[] = {0x8000, 0x8010, 0xA000, 0xA020, 0xE000,
                                          0xDE00, 0xDE20, 0xDF00, 0xDF10, 0xDFFF};
    std::string trace;
    auto look = [&] {
        for (uint16_t a : kLooks)
            trace += std::to_string(m.Peek(a)) + ",";
        trace += " lines " + std::to_string(m.Cartridge() ? m.Cartridge()->LineBits() : 99) +
                 " ram " + std::to_string(m.Ram()[0x8010]) + " " + cpu.Take() + "\n";
    };
    cpu.Take();
    look();
    for (const tPoke& p : kScript) {
        m.WriteByte(p.address, p.value);
        look();
    }
    if (m.Cartridge()) m.Cartridge()->Freeze(0);
    look();
    return trace;
}

TEST(CartridgeState, EveryClassRoundTripsToTheSameBytesAndBehaviour) {
    struct tCase {
        const char* what;
        std::function<void(CMemory&)> setup;
    };
    const tCase cases[] = {
        {"plain", [](CMemory& m) { Plug(m, 0, 0, 1); }},
        {"Action Replay, RAM on",
         [](CMemory& m) {
             Plug(m, 1);
             m.WriteByte(0xDE00, 0x22);
             m.WriteByte(0x8005, 0x77);
             m.WriteByte(0xDF03, 0x12);
         }},
        {"Action Replay, disabled",
         [](CMemory& m) {
             Plug(m, 1);
             m.WriteByte(0xDE00, 0x0C);
         }},
        {"Final Cartridge III, frozen",
         [](CMemory& m) {
             Plug(m, 3);
             m.WriteByte(0xDFFF, 0x42);
             m.Cartridge()->Freeze(0);
         }},
        {"Final Cartridge III, hidden",
         [](CMemory& m) {
             Plug(m, 3);
             m.WriteByte(0xDFFF, 0xE1);
         }},
        {"type 5",
         [](CMemory& m) {
             Plug(m, 5);
             m.WriteByte(0xDE00, 19);
             m.WriteByte(0xDE00, 2);
         }},
        {"type 7",
         [](CMemory& m) {
             Plug(m, 7);
             m.WriteByte(0xDE00, 0x09);
         }},
        {"type 8, locked",
         [](CMemory& m) {
             Plug(m, 8);
             m.WriteByte(0xDF00, 0x0B);
         }},
        {"type 15",
         [](CMemory& m) {
             Plug(m, 15);
             m.ReadByte(0xDE02);
         }},
        {"type 17",
         [](CMemory& m) {
             Plug(m, 17);
             m.ReadByte(0xDE03);
         }},
        {"type 19, off",
         [](CMemory& m) {
             Plug(m, 19, 0, 1);
             m.WriteByte(0xDE00, 0x81);
         }},
        {"type 21",
         [](CMemory& m) {
             Plug(m, 21);
             m.WriteByte(0xDE00, 0x82);
         }},
        {"type 32",
         [](CMemory& m) {
             Plug(m, 32, 1, 0);
             m.WriteByte(0xDE00, 0x03);
             m.WriteByte(0xDF42, 0x24);
         }},
        {"type 53, both RAM banks full",
         [](CMemory& m) {
             Plug(m, 53);
             m.WriteByte(0xDE80, 0x0A); // bank 257
             m.WriteByte(0xBFFF, 0x3E); // the RAM's last byte
             m.WriteByte(0xDE80, 0x08);
             m.WriteByte(0x8001, 0x2D);
         }},
        {"generic type 9",
         [](CMemory& m) {
             Plug(m, 9);
             m.WriteByte(0xDE00, 0x03);
         }},
        {"SID cartridge",
         [](CMemory& m) { m.AttachCartridge(nullptr, CPU::IRomModule::kTypeSid, true); }},
        {"plugin cartridge",
         [](CMemory& m) { m.AttachCartridge(nullptr, CPU::IRomModule::kTypePlugin, false); }},
        {"debug cartridge",
         [](CMemory& m) { m.AttachCartridge(nullptr, CPU::IRomModule::kTypeDebug, true); }},
        {"REU 512 KB after a stash",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindReu512K);
             ReuTransfer(m, 0x0400, 0x012345, 0x0100, 0x90);
             m.WriteByte(0xDF09, 0xC0); // its end of block now interrupts
         }},
        {"REU 2 MB after a swap",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindReu2M);
             ReuTransfer(m, 0x2000, 0x1F8000, 0x0040, 0x92);
             m.WriteByte(0xDF0A, 0x40);
         }},
        {"GeoRAM",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindGeoRam);
             m.WriteByte(0xDFFF, 0x45);
             m.WriteByte(0xDFFE, 0x12);
             m.WriteByte(0xDE33, 0x99);
         }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMemory a, b;
        FakeCpu cpuA, cpuB;
        Prepare(a);
        Prepare(b);
        a.SetInterrupt(&cpuA);
        b.SetInterrupt(&cpuB);
        c.setup(a);
        ASSERT_NE(a.Cartridge(), nullptr);
        ASSERT_TRUE(a.Cartridge()->HasState());
        const std::vector<uint8_t> first = Save(a);
        ASSERT_TRUE(Load(b, first));
        ASSERT_NE(b.Cartridge(), nullptr);
        EXPECT_EQ(b.Cartridge()->Type(), a.Cartridge()->Type());
        EXPECT_TRUE(Save(b) == first) << "a second save differs";
        EXPECT_EQ(Behaviour(b, cpuB), Behaviour(a, cpuA));
    }
}

// Where a cartridge's own fields start in a memory section of a stream of version 6:
// the section's head, RAM and I/O store, the type, then the default block.
constexpr size_t kCartFields =
    2 + 1 + 1 + 4 + 1 + CMemory::kRamSize + CMemory::kIoSize + 4 + (2 + 2 + 1 + 1 + 32) + 4 + 4;

void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

TEST(CartridgeState, ValuesAClassCannotHoldFailTheLoadAndChangeNothing) {
    struct tCase {
        const char* what;
        std::function<void(CMemory&)> setup;
        size_t at; // from the cartridge's own fields
        uint32_t value;
        int width;
        // Bytes added (or, below 0, removed) right after the field, so that a size
        // field still describes the bytes that follow it: only the value can refuse.
        int resize = 0;
    };
    const uint32_t reuSize = CartridgeRAM::SizeOf(CartridgeRAM::kKindReu512K);
    const tCase cases[] = {
        {"type 53 RAM beyond its two banks",
         [](CMemory& m) {
             Plug(m, 53);
             m.WriteByte(0xDE80, 0x0A); // bank 257
             m.WriteByte(0xBFFF, 1);    // the RAM's last byte
         },
         1, CPU::CartridgeRamBank::kMaxRam + 1, 4, 1},
        {"Action Replay RAM too small", [](CMemory& m) { Plug(m, 1); }, 1, 8191, 4, -1},
        {"Action Replay RAM too large", [](CMemory& m) { Plug(m, 1); }, 1, 8193, 4, 1},
        {"RAM expansion kind 4",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindReu512K);
             ReuTransfer(m, 0x0400, 0, 4, 0x90);
         },
         1, 4, 1},
        {"REU of 512 KB saved as the 2 MB kind",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindReu512K);
             ReuTransfer(m, 0x0400, 0, 4, 0x90);
         },
         1, CartridgeRAM::kKindReu2M, 1},
        {"REU memory size not its kind's",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindReu512K);
             ReuTransfer(m, 0x0400, 0, 4, 0x90);
         },
         2, 65536, 4, 65536 - int(reuSize)},
        {"REU register block not 44 bytes",
         [](CMemory& m) {
             PlugRam(m, CartridgeRAM::kKindReu512K);
             ReuTransfer(m, 0x0400, 0, 4, 0x90);
         },
         6 + reuSize, 43, 4},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMemory source, target;
        Prepare(source);
        Prepare(target);
        c.setup(source);
        std::vector<uint8_t> bytes = Save(source);
        ASSERT_LT(kCartFields + c.at + c.width, bytes.size() + 1);
        Put(bytes, kCartFields + c.at, c.value, c.width);
        const auto after = bytes.begin() + std::ptrdiff_t(kCartFields + c.at + c.width);
        if (c.resize > 0) bytes.insert(after, size_t(c.resize), uint8_t(0));
        if (c.resize < 0) bytes.erase(after, after + std::ptrdiff_t(-c.resize));
        // The target holds a cartridge of its own, which must survive.
        Plug(target, 7);
        target.WriteByte(0xDE00, 0x10); // bank 2
        const std::vector<uint8_t> before = Save(target);
        EXPECT_FALSE(Load(target, bytes));
        EXPECT_TRUE(Save(target) == before) << "the failed load changed the machine";
        EXPECT_EQ(target.Peek(0x8000), L(2));
    }
}

TEST(CartridgeState, CountersAndTheWindowAreMaskedToTheExpansion) {
    const uint32_t reuSize = CartridgeRAM::SizeOf(CartridgeRAM::kKindReu512K);
    {
        CMemory source, target;
        Prepare(source);
        Prepare(target);
        PlugRam(source, CartridgeRAM::kKindReu512K);
        ReuTransfer(source, 0x0400, 0, 4, 0x90);
        std::vector<uint8_t> bytes = Save(source);
        // marker, kind, size, memory, block length, 32 latches, machine address, length
        const size_t address = kCartFields + 6 + reuSize + 4 + 32 + 2 + 2;
        Put(bytes, address, 0xFFFFFFFF, 4);
        ASSERT_TRUE(Load(target, bytes));
        auto* cart = static_cast<CartridgeRAM*>(target.Cartridge());
        EXPECT_EQ(cart->Reu()->Registers()->expansionAddress, reuSize - 1);
        // A transfer from there stays inside the expansion memory.
        ReuTransfer(target, 0xC000, 0x07FFFF, 2, 0x91);
        EXPECT_EQ(cart->Reu()->Registers()->expansionAddress, 1u);
    }
    {
        CMemory source, target;
        Prepare(source);
        Prepare(target);
        PlugRam(source, CartridgeRAM::kKindGeoRam);
        source.WriteByte(0xDE00, 1);
        std::vector<uint8_t> bytes = Save(source);
        const uint32_t size = CartridgeRAM::SizeOf(CartridgeRAM::kKindGeoRam);
        Put(bytes, kCartFields + 6 + size, 0xFFFFFFFF, 4);
        ASSERT_TRUE(Load(target, bytes));
        auto* cart = static_cast<CartridgeRAM*>(target.Cartridge());
        EXPECT_EQ(cart->GeoRamOffset(), CartridgeRAM::kGeoRamOffsetMask);
        cart->Expansion()[0x1FFFFF] = 0x5E;
        cart->Expansion()[0x0000FE] = 0x4F; // where the window wraps to
        EXPECT_EQ(target.ReadByte(0xDE00), 0x5E);
        EXPECT_EQ(target.ReadByte(0xDEFF), 0x4F);
    }
}

TEST(CartridgeState, UnwrittenRamExpansionIsLeftOutAndRemovedOnLoad) {
    CMemory a, b;
    Prepare(a);
    Prepare(b);
    PlugRam(a, CartridgeRAM::kKindReu512K);
    EXPECT_FALSE(a.Cartridge()->HasState());
    const std::vector<uint8_t> bytes = Save(a);
    PlugRam(b, CartridgeRAM::kKindGeoRam);
    ASSERT_TRUE(Load(b, bytes));
    EXPECT_EQ(b.Cartridge(), nullptr);
}

} // namespace
