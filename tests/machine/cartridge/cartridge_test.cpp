#include "machine/cartridge/cartridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crt_builder.h"
#include "machine/cpu/processor.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace {

using CPU::CMemory;

struct FakeCpu : CPU::IInterrupt {
    int resets = 0, halts = 0;
    void SetIrq(CPU::TInterruptSource, bool, int32_t) override {}
    void SetNmi(CPU::TInterruptSource, bool, int32_t) override {}
    void StealCycles(int32_t, int32_t, int32_t) override {}
    void Reset() override { ++resets; }
    void Halt() override { ++halts; }
};

void PrepareMachine(CMemory& m) {
    m.AllocateRam();
    std::vector<uint8_t> basic(8192, 0x22), kernal(8192, 0x44);
    m.LoadRomBytes(CPU::kBankBasic, basic.data(), 8192);
    m.LoadRomBytes(CPU::kBankKernal, kernal.data(), 8192);
    m.PowerOn();
    std::memset(m.Ram() + 2, 0x11, CMemory::kRamSize - 2);
    std::memset(m.IoStore(), 0x55, CMemory::kIoSize);
}

TEST(CartridgeBankMap, KeepsRecordsSortedAndCountsBanksPerChipSize) {
    CartridgeBankMap map;
    map.AddChip(0x8000, 0x4000, 3);
    map.AddChip(0xA000, 0x2000, 0);
    map.AddChip(0x8000, 0x2000, 7);
    map.AddChip(0x8000, 0x4000, 1); // lower bank: the record keeps 3
    map.AddChip(0x8000, 0x1000, 2);
    EXPECT_EQ(map.BankCount(0x4000), 4u);
    EXPECT_EQ(map.BankCount(0x2000), 8u);
    EXPECT_EQ(map.BankCount(0x0800), 0u);
    ASSERT_EQ(map.Count(), 4u);
    for (size_t i = 1; i < map.Count(); ++i)
        EXPECT_LT(map[i - 1].Key(), map[i].Key());
    EXPECT_EQ(map.Find(CartridgeBankMap::KeyOf(0xA000, 0x2000)), 3);
    EXPECT_EQ(map.Find(CartridgeBankMap::KeyOf(0xA000, 0x1000)), -1);
    int found = -1;
    EXPECT_EQ(map.FindInsertPos(CartridgeBankMap::KeyOf(0x8000, 0x3000), 3, &found), 2);
    EXPECT_EQ(map.FindInsertPos(CartridgeBankMap::KeyOf(0xF000, 0), 3, &found), 4);
    EXPECT_EQ(map.FindInsertPos(CartridgeBankMap::KeyOf(0x8000, 0x2000), 3, &found), -1);
    EXPECT_EQ(found, 1);
    map.Insert({0x8000, 0x2000, 1}); // replaces, whatever the bank
    EXPECT_EQ(map.BankCount(0x2000), 2u);
}

TEST(CartridgeSID, ShowsRamAndIoWhateverThePortSays) {
    CMemory m;
    PrepareMachine(m);
    ASSERT_NE(m.AttachCartridge(nullptr, CPU::IRomModule::kTypeSid, true), nullptr);
    for (uint8_t data : {0x37, 0x30, 0x33}) {
        m.WriteByte(0x0000, 0x2F);
        m.WriteByte(0x0001, data);
        EXPECT_EQ(m.CurrentMode(), 5u);
        EXPECT_EQ(m.ReadByte(0xA000), 0x11);
        EXPECT_EQ(m.ReadByte(0xE000), 0x11);
        EXPECT_EQ(m.ReadByte(0xD100), 0x55);
        EXPECT_FALSE(m.IsUltimax());
    }
}

TEST(CartridgePLUGIN, ImageReadsAndWritesFollowTheReadOnlyFlag) {
    CMemory m;
    PrepareMachine(m);
    FakeCpu cpu;
    m.SetInterrupt(&cpu);
    std::vector<uint8_t> image(CPU::CartridgePLUGIN::kImageSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 5 + 1);

    uint32_t flags = 0; // mode 0: 16 KB
    auto* cart = static_cast<CPU::CartridgePLUGIN*>(
        m.AttachCartridge(&flags, CPU::IRomModule::kTypePlugin, false));
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cpu.resets, 0); // not hard
    // Without an image the area reads 0 and writes go nowhere.
    EXPECT_EQ(m.ReadByte(0x9000), 0);
    m.WriteByte(0x9000, 0x77);
    EXPECT_EQ(m.Ram()[0x9000], 0x11);

    cart->SetImage(image.data());
    EXPECT_EQ(m.ReadByte(0x8000), image[0]);
    EXPECT_EQ(m.ReadByte(0xBFFF), image[0x3FFF]);
    m.WriteByte(0x9000, 0x77); // read-only: the byte lands in RAM beneath
    EXPECT_EQ(m.Ram()[0x9000], 0x77);
    EXPECT_EQ(m.ReadByte(0x9000), image[0x1000]);
    cart->SetReadOnly(false);
    m.WriteByte(0x9000, 0x78);
    EXPECT_EQ(image[0x1000], 0x78);
    EXPECT_EQ(m.ReadByte(0x9000), 0x78);

    // Ultimax: $E000 shows the upper 8 KB of the image.
    flags = CPU::IRomModule::kExromHigh;
    cart = static_cast<CPU::CartridgePLUGIN*>(
        m.AttachCartridge(&flags, CPU::IRomModule::kTypePlugin, true));
    EXPECT_EQ(cpu.resets, 1);
    cart->SetImage(image.data());
    EXPECT_TRUE(m.IsUltimax());
    EXPECT_EQ(m.ReadByte(0xE005), image[0x2005]);
    EXPECT_EQ(m.ReadByte(0x8005), image[0x0005]);

    // The freeze button goes to the plugin as its event 4.
    struct Sink {
        uint32_t code = 0, value = 0;
        void On(uint32_t c, uint32_t v) {
            code = c;
            value = v;
        }
    } sink;
    cart->Freeze(3); // no plugin bound: nothing
    cart->SetPlugin(reinterpret_cast<CPU::IPlugin*>(&sink),
                    CPU::CartridgePLUGIN::TPluginEvent::Of<&Sink::On>(&sink));
    cart->Freeze(9);
    EXPECT_EQ(sink.code, 4u);
    EXPECT_EQ(sink.value, 9u);
}

TEST(CartridgePLUGIN, SnapshotCopyTakesOverTheLiveImage) {
    CMemory m;
    PrepareMachine(m);
    std::vector<uint8_t> image(CPU::CartridgePLUGIN::kImageSize, 0x3C);
    auto* cart = static_cast<CPU::CartridgePLUGIN*>(
        m.AttachCartridge(nullptr, CPU::IRomModule::kTypePlugin, false));
    cart->SetImage(image.data());
    cart->SetIoMask(5);
    cart->SetLedState(2);
    CPU::CSMem out;
    out.SetVersion(6);
    ASSERT_TRUE(m.SaveState(&out));
    CPU::CSMem in(out.ReadAll());
    in.SetVersion(6);
    ASSERT_TRUE(m.LoadState(&in));
    auto* restored = static_cast<CPU::CartridgePLUGIN*>(m.Cartridge());
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, cart);
    EXPECT_EQ(restored->Image(), image.data());
    EXPECT_EQ(restored->IoMask(), 5u);
    EXPECT_EQ(restored->LedState(), 2u);
    EXPECT_EQ(m.ReadByte(0x8000), 0x3C);
}

TEST(CartridgeDEBUG, ExitRegisterEndsTheRunWithTheWrittenCode) {
    CMemory m;
    PrepareMachine(m);
    FakeCpu cpu;
    m.SetInterrupt(&cpu);
    struct Quit {
        int calls = 0, code = -1;
        static void On(void* self, int c) {
            auto* q = static_cast<Quit*>(self);
            ++q->calls;
            q->code = c;
        }
    } quit;
    m.SetQuitHandler(Quit::On, &quit);

    crt_test::CrtBuilder crt(CPU::IRomModule::kTypeDebug, 1, 1);
    ASSERT_TRUE(m.LoadCrt(crt.Data(), crt.Size()));
    EXPECT_EQ(cpu.resets, 1);
    EXPECT_EQ(m.CurrentMode(), 0x1Fu); // no ROM of its own shows
    m.WriteByte(0xD7F5, 3);            // in the hook's range, but not the exit register
    EXPECT_EQ(quit.calls, 0);
    m.WriteByte(0xD7FF, 42);
    EXPECT_EQ(quit.calls, 1);
    EXPECT_EQ(quit.code, 42);
    EXPECT_TRUE(m.QuitPosted());
    EXPECT_EQ(m.QuitCode(), 42);
    EXPECT_EQ(cpu.halts, 1);
    // The write also reached the page beneath (here the I/O backing store).
    EXPECT_EQ(m.IoStore()[0x7FF], 42);
    EXPECT_EQ(m.IoStore()[0x7F5], 3);
    m.ReadByte(0xD7FF); // reads are no exit
    EXPECT_EQ(quit.calls, 1);

    m.RemoveCartridge();
    m.WriteByte(0xD7FF, 7);
    EXPECT_EQ(quit.calls, 1);
}

TEST(CartridgeDEBUG, HookIsRegisteredOncePerAttachWhateverTheResets) {
    CMemory m;
    PrepareMachine(m);
    FakeCpu cpu;
    m.SetInterrupt(&cpu);
    CPU::IRomModule* cart = m.AttachCartridge(nullptr, CPU::IRomModule::kTypeDebug, true);
    ASSERT_NE(cart, nullptr);
    for (int i = 0; i < 40; ++i)
        cart->Reset(&cpu, i % 2 == 0);

    // The general hook map holds 16 ranges: the debug cartridge takes one of them, so
    // fifteen watches must still fit.
    struct Watch {
        int hits = 0;
        static bool On(void* self, uint16_t, uint8_t*, uint32_t, uint32_t) {
            ++static_cast<Watch*>(self)->hits;
            return true;
        }
    } watches[15];
    for (int i = 0; i < 15; ++i) {
        TIoRange r;
        r.base = uint16_t(0x1000 + i * 0x100);
        r.size = 1;
        r.mask = kIoReadWrite;
        r.object = &watches[i];
        r.handler = Watch::On;
        m.MapIoArea(r, true);
    }
    for (int i = 0; i < 15; ++i)
        m.WriteByte(uint16_t(0x1000 + i * 0x100), 1);
    for (const Watch& w : watches)
        EXPECT_EQ(w.hits, 1);
    m.WriteByte(0xD7FF, 5);
    EXPECT_EQ(m.QuitCode(), 5);

    // Attaching again (a new cartridge) registers one hook again, not a second one.
    cart = m.AttachCartridge(nullptr, CPU::IRomModule::kTypeDebug, true);
    m.WriteByte(0xD7FF, 6);
    EXPECT_EQ(m.QuitCode(), 6);
}

} // namespace
