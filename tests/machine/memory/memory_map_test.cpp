#include "machine/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../cartridge/crt_builder.h"
#include "machine/state/stream.h"
#include "platform/resources.h"

namespace {

using CPU::CMemory;

// Marker bytes that tell the sources of a read apart.
constexpr uint8_t kRamByte = 0x11, kBasicByte = 0x22, kCharByte = 0x33, kKernalByte = 0x44,
                  kIoByte = 0x55, kRomlByte = 0x66, kRomhByte = 0x77, kOpenByte = 0xFF;

std::vector<uint8_t> Filled(size_t n, uint8_t v) {
    return std::vector<uint8_t>(n, v);
}

// A machine with marker ROMs, RAM and I/O store filled with markers after power-on.
void PrepareMachine(CMemory& m) {
    m.AllocateRam();
    m.LoadRomBytes(CPU::kBankBasic, Filled(8192, kBasicByte).data(), 8192);
    m.LoadRomBytes(CPU::kBankCharacters, Filled(4096, kCharByte).data(), 4096);
    m.LoadRomBytes(CPU::kBankKernal, Filled(8192, kKernalByte).data(), 8192);
    m.PowerOn();
    std::memset(m.Ram() + 2, kRamByte, CMemory::kRamSize - 2);
    std::memset(m.IoStore(), kIoByte, CMemory::kIoSize);
}

void SetPort(CMemory& m, uint8_t ddr, uint8_t data) {
    m.WriteByte(0x0000, ddr);
    m.WriteByte(0x0001, data);
}

// What a page shows, written from the PLA's rules rather than from a table.
uint8_t ExpectedRead(uint32_t mode, uint32_t page) {
    const bool loram = mode & 1, hiram = mode & 2, charen = mode & 4, game = mode & 8,
               exrom = mode & 16;
    if (!game && exrom) { // Ultimax: only RAM page 0, ROML, I/O and ROMH are decoded
        if (page == 0) return kRamByte;
        if (page == 8 || page == 9) return kRomlByte;
        if (page == 0xD) return kIoByte;
        if (page >= 0xE) return kRomhByte;
        return kOpenByte;
    }
    const bool sixteenK = !exrom && !game;
    switch (page) {
    case 0x8:
    case 0x9: return (!exrom && loram && hiram) ? kRomlByte : kRamByte;
    case 0xA:
    case 0xB:
        if (sixteenK) return hiram ? kRomhByte : kRamByte;
        return (loram && hiram) ? kBasicByte : kRamByte;
    case 0xD:
        if (sixteenK && !hiram) return (loram && charen) ? kIoByte : kRamByte;
        if (!loram && !hiram) return kRamByte;
        return charen ? kIoByte : kCharByte;
    case 0xE:
    case 0xF: return hiram ? kKernalByte : kRamByte;
    default: return kRamByte;
    }
}

TEST(MemoryMap, EveryModeShowsThePlaBankingOnAllSixteenPages) {
    for (uint32_t mode = 0; mode < 32; ++mode) {
        CMemory m;
        PrepareMachine(m);
        const bool cartridge = (mode & 0x18) != 0x18;
        if (cartridge) {
            crt_test::CrtBuilder crt(0, (mode >> 4) & 1, (mode >> 3) & 1);
            crt.Chip(0, 0x8000, 0x2000, kRomlByte).Chip(0, 0xA000, 0x2000, kRomhByte);
            ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
        }
        SetPort(m, 0x07, uint8_t(mode & 7));
        ASSERT_EQ(m.CurrentMode(), mode);
        EXPECT_EQ(m.IsUltimax(), (mode & 0x18) == 0x10) << mode;
        for (uint32_t page = 0; page < 16; ++page) {
            const uint16_t address = uint16_t(page << 12 | 0x123);
            EXPECT_EQ(m.ReadByte(address), ExpectedRead(mode, page))
                << "mode " << mode << " page " << page;

            // Writes under ROM reach RAM; I/O writes reach the backing store; the pages
            // that Ultimax does not decode take nothing.
            const uint16_t target = uint16_t(address + 1);
            const uint8_t ioBefore = m.IoStore()[target & 0xFFF];
            m.WriteByte(target, 0xA5);
            const uint8_t shown = ExpectedRead(mode, page);
            const bool toIo = shown == kIoByte, nowhere = shown == kOpenByte;
            EXPECT_EQ(m.Ram()[target], (toIo || nowhere) ? kRamByte : 0xA5)
                << "mode " << mode << " page " << page;
            if (page == 0xD) {
                EXPECT_EQ(m.IoStore()[target & 0xFFF], toIo ? 0xA5 : ioBefore);
            }
        }
    }
}

// The processor reads and writes direct pages in place, past every handler: only plain
// RAM and ROM may be there (never I/O, a cartridge or an undecoded page), each showing
// what the banking shows, and writes land in the RAM at the same address.
TEST(MemoryMap, DirectPagesHoldExactlyThePlainRamAndRomOfEveryMode) {
    for (uint32_t mode = 0; mode < 32; ++mode) {
        CMemory m;
        PrepareMachine(m);
        if ((mode & 0x18) != 0x18) {
            crt_test::CrtBuilder crt(0, (mode >> 4) & 1, (mode >> 3) & 1);
            crt.Chip(0, 0x8000, 0x2000, kRomlByte).Chip(0, 0xA000, 0x2000, kRomhByte);
            ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
        }
        SetPort(m, 0x07, uint8_t(mode & 7));
        const CPU::tDirectPages* direct = m.DirectPages();
        ASSERT_NE(direct, nullptr);
        for (uint32_t page = 0; page < 256; ++page) {
            const uint8_t shown = ExpectedRead(mode, page >> 4);
            // Writes to a plain page land in RAM, under BASIC, characters and KERNAL too.
            const bool plain =
                shown != kIoByte && shown != kOpenByte && shown != kRomlByte && shown != kRomhByte;
            ASSERT_EQ(direct->read[page] != nullptr, plain) << "mode " << mode << " page " << page;
            ASSERT_EQ(direct->write[page] != nullptr, plain) << "mode " << mode << " page " << page;
            if (plain) {
                EXPECT_EQ(direct->read[page][0x23], page == 0 ? kRamByte : shown);
                EXPECT_EQ(direct->write[page], m.Ram() + page * 256);
            }
        }
    }
}

TEST(MemoryMap, HooksAndExplicitBanksTakePagesOffTheDirectPath) {
    CMemory m;
    PrepareMachine(m);
    const CPU::tDirectPages* direct = m.DirectPages();
    uint8_t seen = 0;
    TIoRange hook;
    hook.base = 0x4F00;
    hook.size = 0x10;
    hook.mask = kIoRead;
    hook.object = &seen;
    hook.handler = [](void* object, uint16_t, uint8_t*, uint32_t, uint32_t) {
        ++*static_cast<uint8_t*>(object);
        return true; // watched, then served from RAM
    };
    m.MapIoArea(hook, true);
    // The hook's whole 4 KB page leaves the direct path; its neighbours stay.
    for (uint32_t page = 0x40; page < 0x50; ++page)
        EXPECT_EQ(direct->read[page], nullptr) << page;
    EXPECT_NE(direct->read[0x3F], nullptr);
    EXPECT_NE(direct->read[0x50], nullptr);
    EXPECT_EQ(m.ReadByte(0x4F00), kRamByte);
    EXPECT_EQ(seen, 1);
    m.UnmapIoArea(hook, true);
    EXPECT_EQ(direct->read[0x4F], m.Ram() + 0x4F00);

    // An explicit bank switches the one page, direct pointers included, and back.
    CPU::tAddress a{0xA000, 0x18};
    const uint32_t previous = m.Mode(&a);
    EXPECT_EQ(direct->read[0xA0][0], kRamByte);
    EXPECT_EQ(direct->read[0xB0][0], kBasicByte);
    a.bank = uint8_t(previous);
    m.Mode(&a);
    EXPECT_EQ(direct->read[0xA0][0], kBasicByte);

    // Without RAM nothing is direct.
    m.FreeBank(CPU::kBankRam);
    for (uint32_t page = 0; page < 256; ++page) {
        EXPECT_EQ(direct->read[page], nullptr);
        EXPECT_EQ(direct->write[page], nullptr);
    }
}

TEST(MemoryMap, PowerOnLeavesTheStandardMapAndTheKernalPresets) {
    CMemory m;
    PrepareMachine(m);
    m.PowerOn();
    EXPECT_EQ(m.ReadByte(0x0001), 0x17); // DDR 0: inputs pulled up, cassette sense high
    EXPECT_EQ(m.ReadByte(0x0000), 0x00);
    EXPECT_EQ(m.CurrentMode(), 0x1Fu);
    EXPECT_EQ(m.ReadByte(0xA000), kBasicByte);
    EXPECT_EQ(m.ReadByte(0xE000), kKernalByte);
    // The RAM pattern: 64-byte blocks of $FF and $00, the first one $FF.
    EXPECT_EQ(m.Ram()[0x0040], 0x00);
    EXPECT_EQ(m.Ram()[0x0080], 0xFF);
    EXPECT_EQ(m.Ram()[0x10C0], 0x00);
    // Vectors that a program started without booting relies on.
    EXPECT_EQ(m.Ram()[0x0314], 0x31);
    EXPECT_EQ(m.Ram()[0x0315], 0xEA);
    EXPECT_EQ(m.Ram()[0x0332], 0xED);
    EXPECT_EQ(m.Ram()[0x0333], 0xF5);
    EXPECT_EQ(m.Ram()[0x0300], 0x8B);
    EXPECT_EQ(m.Ram()[0xFFFC], 0xE2);
    EXPECT_EQ(m.IoStore()[0x020], 0x0D);
    EXPECT_EQ(m.IoStore()[0xD02], 0xFF);
}

TEST(MemoryMap, ProcessorPortValuesSelectTheUsualMaps) {
    struct Case {
        uint8_t data;
        uint32_t mode;
        uint8_t atA000, atD000, atE000;
    } cases[] = {
        {0x37, 0x1F, kBasicByte, kIoByte, kKernalByte},
        {0x36, 0x1E, kRamByte, kIoByte, kKernalByte},
        {0x35, 0x1D, kRamByte, kIoByte, kRamByte},
        {0x33, 0x1B, kBasicByte, kCharByte, kKernalByte},
        {0x30, 0x18, kRamByte, kRamByte, kRamByte},
    };
    for (const Case& c : cases) {
        CMemory m;
        PrepareMachine(m);
        SetPort(m, 0x2F, c.data);
        EXPECT_EQ(m.CurrentMode(), c.mode) << int(c.data);
        EXPECT_EQ(m.ReadByte(0xA000), c.atA000) << int(c.data);
        EXPECT_EQ(m.ReadByte(0xD123), c.atD000) << int(c.data);
        EXPECT_EQ(m.ReadByte(0xE000), c.atE000) << int(c.data);
        // The registers live in RAM bytes 0 and 1 and read back as such.
        EXPECT_EQ(m.Ram()[0], 0x2F);
        EXPECT_EQ(m.Ram()[1], c.data);
        EXPECT_EQ(m.ReadByte(0x0000), 0x2F);
    }
}

TEST(MemoryMap, PortInputsShowTheFloatingLatchOrTheOutsideLevel) {
    CMemory m;
    PrepareMachine(m);
    // All pins outputs, driving $C8 on bits 7, 6 and 3 (none of them pulled from outside).
    SetPort(m, 0xFF, 0xCF);
    EXPECT_EQ(m.ReadByte(0x0001), 0xCF);
    // Switched to inputs: bits 7, 6, 3 keep showing what they last drove; bits 0-2 and
    // 4-5 show the outside levels ($17: cassette sense high, motor line low).
    m.WriteByte(0x0000, 0x00);
    EXPECT_EQ(m.ReadByte(0x0001), (0xC8 | 0x17));
    EXPECT_EQ(m.FloatingLatch(), 0xCF);
    // Writing DATA while the pins are inputs changes nothing that shows.
    m.WriteByte(0x0001, 0x00);
    EXPECT_EQ(m.ReadByte(0x0001), (0xC8 | 0x17));
    // A datasette key pulls the sense line low.
    *m.ExternalInput() &= uint8_t(~0x10);
    EXPECT_EQ(m.ReadByte(0x0001) & 0x10, 0);
    // A driven output overrides the outside level.
    SetPort(m, 0x10, 0x10);
    EXPECT_EQ(m.ReadByte(0x0001) & 0x10, 0x10);
}

TEST(MemoryMap, WritesUnderRomAreSeenOnceTheRomIsBankedOut) {
    CMemory m;
    PrepareMachine(m);
    m.WriteByte(0xA000, 0x5A);
    m.WriteByte(0xE001, 0x5B);
    m.WriteByte(0xD800, 0x0C); // colour RAM, I/O banked in: the backing store takes it
    EXPECT_EQ(m.ReadByte(0xA000), kBasicByte);
    SetPort(m, 0x2F, 0x34); // RAM everywhere but I/O is off too
    EXPECT_EQ(m.ReadByte(0xA000), 0x5A);
    EXPECT_EQ(m.ReadByte(0xE001), 0x5B);
    EXPECT_EQ(m.ReadByte(0xD800), kRamByte);
    EXPECT_EQ(m.IoStore()[0x800], 0x0C);
}

TEST(MemoryMap, ModeWithAnExplicitBankSwitchesOnlyThatPage) {
    CMemory m;
    PrepareMachine(m);
    CPU::tAddress a{0xA000, 0x18}; // all RAM
    EXPECT_EQ(m.BankAt(&a), CPU::kBankRam);
    const uint32_t previous = m.Mode(&a);
    EXPECT_EQ(previous, 0x1Fu);
    EXPECT_EQ(m.ReadByte(0xA000), kRamByte);
    EXPECT_EQ(m.ReadByte(0xB000), kBasicByte); // the other BASIC page is untouched
    EXPECT_EQ(m.ReadByte(0xE000), kKernalByte);
    a.bank = uint8_t(previous);
    m.Mode(&a);
    EXPECT_EQ(m.ReadByte(0xA000), kBasicByte);
    CPU::tAddress current{0xE000};
    EXPECT_EQ(m.BankAt(&current), CPU::kBankKernal);
}

TEST(MemoryMap, KernalCheckKnowsTheBuiltInImage) {
    const std::vector<uint8_t> stub = Filled(16, 0xEA);
    platform::RegisterResource("rom", platform::kRomKernal, stub.data(), stub.size());
    CMemory m;
    m.AllocateRam();
    EXPECT_EQ(m.LoadRomResource(CPU::kBankKernal, "rom", platform::kRomKernal), 16);
    m.PowerOn();
    CPU::tAddress kernal{0xE010}, basic{0xA000};
    EXPECT_TRUE(m.IsKernalAt(&kernal, true));
    EXPECT_FALSE(m.IsKernalAt(&basic, false));
    // The stub is short: the rest of the slot reads $FF instead of running past it.
    EXPECT_EQ(m.ReadByte(0xE000), 0xEA);
    EXPECT_EQ(m.ReadByte(0xE010), 0xFF);
    EXPECT_EQ(m.ReadByte(0xFFFF), 0xFF);

    // The same image from a file is a KERNAL, but not the built-in one.
    CPU::CSMem file(TBuffer(stub.data(), uint32_t(stub.size())));
    ASSERT_TRUE(m.LoadRomStream(CPU::kBankKernal, &file));
    EXPECT_TRUE(m.IsKernalAt(&kernal, false));
    EXPECT_FALSE(m.IsKernalAt(&kernal, true));
    EXPECT_EQ(m.ReadByte(0xFFFF), 0xFF);
    // Banked out, it is not at the address at all.
    SetPort(m, 0x2F, 0x35);
    EXPECT_FALSE(m.IsKernalAt(&kernal, false));

    platform::UnregisterResource("rom", platform::kRomKernal);
    EXPECT_EQ(m.LoadRomResource(CPU::kBankCharacters, "rom", 999), -1);
    EXPECT_FALSE(m.HasBlock(CPU::kBankCharacters));
    CPU::CSMem closed;
    EXPECT_FALSE(m.LoadRomStream(CPU::kBankBasic, &closed));
}

TEST(MemoryMap, RealRomImagesBootTheStandardVectors) {
    if (!platform::HasBuiltinRom(platform::kRomKernal) ||
        !platform::HasBuiltinRom(platform::kRomBasic))
        GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
    CMemory m;
    m.AllocateRam();
    EXPECT_EQ(m.LoadRomResource(CPU::kBankKernal, "rom", platform::kRomKernal), 8192);
    EXPECT_EQ(m.LoadRomResource(CPU::kBankBasic, "rom", platform::kRomBasic), 8192);
    m.PowerOn();
    // The reset vector of KERNAL 901227-03 points at $FCE2; BASIC's cold start at $E394.
    EXPECT_EQ(m.ReadByte(0xFFFC) | m.ReadByte(0xFFFD) << 8, 0xFCE2);
    EXPECT_EQ(m.ReadByte(0xA000) | m.ReadByte(0xA001) << 8, 0xE394);
    CPU::tAddress reset{0xFCE2};
    EXPECT_TRUE(m.IsKernalAt(&reset, true));
}

TEST(MemoryMap, ReadPointerReachesTheEndOfItsRegion) {
    CMemory m;
    PrepareMachine(m);
    crt_test::CrtBuilder crt(0, 0, 0);
    crt.Chip(0, 0x8000, 0x4000, 0, true).Chip(2, 0x8000, 0x4000, 0x80, true);
    ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
    struct Case {
        uint16_t address;
        uint32_t bank; // cartridge bank set first
        uint32_t count;
        uint8_t first;
    } cases[] = {
        {0x1000, 0, 0xF000, kRamByte},    {0xA010, 0, 0x1FF0, 0x10},    {0xA010, 2, 0x1FF0, 0x90},
        {0xE100, 0, 0x1F00, kKernalByte}, {0xD100, 0, 0x0F00, kIoByte},
    };
    for (const Case& c : cases) {
        m.SetCartridgeBank(c.bank);
        CPU::tAddress a{c.address};
        uint32_t count = 0;
        const uint8_t* p = m.GetReadPointer(&a, &count);
        ASSERT_NE(p, nullptr) << c.address;
        EXPECT_EQ(count, c.count) << c.address;
        EXPECT_EQ(*p, c.first) << c.address;
    }
    m.SetCartridgeBank(2);
    CPU::tAddress roml{0x8001};
    EXPECT_EQ(m.ReadCartridgeRom(&roml, true), 0x81);
    CPU::tAddress outside{0xC000};
    EXPECT_EQ(m.ReadCartridgeRom(&outside, true), 0);

    m.UnloadRoms();
    CPU::tAddress any{0x1000};
    uint32_t count = 7;
    EXPECT_EQ(m.GetReadPointer(&any, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // Without blocks every page is inert.
    uint8_t v = 0x42;
    m.Read(&any, &v);
    EXPECT_EQ(v, 0x42);
    m.WriteByte(0x1000, 1);
}

TEST(MemoryMap, VideoFetchFoldInUltimaxMode) {
    struct Case {
        uint16_t in, out;
        uint8_t bankIn, bankOut;
    } cases[] = {
        {0x3000, 0xF000, 0x10, 0xFF}, {0x3FFF, 0xFFFF, 0x10, 0xFF}, {0x7123, 0xF123, 0x10, 0xFF},
        {0xB800, 0xF800, 0x10, 0xFF}, {0xF456, 0xF456, 0x10, 0xFF}, {0x2FFF, 0x2FFF, 0x10, 0x10},
        {0x8000, 0x8000, 0x10, 0x10},
    };
    for (const Case& c : cases) {
        CPU::tAddress a{c.in, c.bankIn};
        CPU::VicUltimaxFold(&a);
        EXPECT_EQ(a.address, c.out) << c.in;
        EXPECT_EQ(a.bank, c.bankOut) << c.in;
    }
}

} // namespace
