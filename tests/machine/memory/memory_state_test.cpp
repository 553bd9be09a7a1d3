#include "machine/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../cartridge/crt_builder.h"
#include "machine/state/stream.h"

namespace {

using CPU::CMemory;

// Offsets of a memory section in a stream of version 5 or more.
constexpr size_t kRomFlag = 2, kCartFlag = 3, kBank = 4, kRam = 9;
// kRam is 9 because the fixed head holds a 2-byte block version, two flag bytes, a 4-byte bank
// and, at offset 8, the floating latch. The offsets below add sizes in stream order, so a field
// added to the format moves each one after it.
constexpr size_t kIo = kRam + CMemory::kRamSize;
constexpr size_t kCartType = kIo + CMemory::kIoSize;
constexpr size_t kCartBlockVersion = kCartType + 4;
// The 4-byte image size sits at this offset and the image bytes follow it. The chip-list case
// below sums the first five of these terms again, so both places must change together.
constexpr size_t kCartEnd = kCartBlockVersion + 2 + 2 + 1 + 1 + 32 + 4 + 4;

// Two seeds give patterns that differ in every byte filled, so a memcmp after a load fails even if
// a single byte was skipped. RAM[2] is 15 for seed 1 and 23 for seed 9.
void PrepareMachine(CMemory& m, uint8_t seed) {
    m.AllocateRam();
    m.PowerOn();
    // Bytes 0 and 1 are the processor port's registers; the pattern leaves them as PowerOn set
    // them.
    for (uint32_t i = 2; i < CMemory::kRamSize; ++i)
        m.Ram()[i] = uint8_t(i * 7 + seed);
    for (uint32_t i = 0; i < CMemory::kIoSize; ++i)
        m.IoStore()[i] = uint8_t(i * 3 + seed);
}

// Options 2 gives the short form that stops after RAM. Load must then be called with the same
// options.
std::vector<uint8_t> Save(CMemory& m, uint32_t options = 0) {
    CPU::CSMem out;
    out.SetVersion(6);
    out.SetMode(false, options);
    EXPECT_TRUE(m.SaveState(&out));
    const TBuffer b = out.ReadAll();
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

// Version and options are set on the stream, not found in the bytes, so the caller has to pass the
// values that fit the layout.
bool Load(CMemory& m, const std::vector<uint8_t>& bytes, uint32_t version = 6,
          uint32_t options = 0) {
    CPU::CSMem in(TBuffer(bytes.data(), uint32_t(bytes.size())));
    in.SetVersion(version);
    in.SetMode(false, options);
    in.SetTag(77);
    const bool ok = m.LoadState(&in);
    EXPECT_EQ(in.GetTag(), 77); // the caller's tag comes back either way
    return ok;
}

// Overwrites four bytes in place, lowest first: 0x2001 becomes 01 20 00 00. The vector must
// already reach at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

TEST(MemoryState, RoundTripRestoresRamIoPortAndCartridge) {
    CMemory source;
    PrepareMachine(source, 1);
    crt_test::CrtBuilder crt(0, 0, 1);
    // Bank 1 has no chip but still takes its 16 KB slot, and bank 2 fills only its lower half, so
    // the image is 2 x 0x4000 + 0x2000 = 0xA000 bytes. The contents count up from the given byte:
    // $8001 reads $81 in bank 2 but $01 in bank 0.
    crt.Chip(0, 0x8000, 0x2000, 0, true).Chip(2, 0x8000, 0x2000, 0x80, true);
    ASSERT_TRUE(source.LoadCrt(crt.Data(), crt.Size()));
    source.SetCartridgeBank(2);
    // The order matters: the pins must be outputs while $C7 is written for the latch to take it.
    // DDR $2F then turns bits 7, 6 and 4 into inputs.
    source.WriteByte(0x0000, 0xFF);
    source.WriteByte(0x0001, 0xC7); // the latch holds bits 7 and 6
    source.WriteByte(0x0000, 0x2F);
    const std::vector<uint8_t> bytes = Save(source);
    EXPECT_EQ(bytes[0], 2); // block version
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[kRomFlag], 1);
    EXPECT_EQ(bytes[kCartFlag], 1);
    EXPECT_EQ(bytes[kBank], 2);
    EXPECT_EQ(bytes.size(), kCartEnd + 4 + 3 * 0x4000 - 0x2000);

    CMemory target;
    PrepareMachine(target, 9);
    ASSERT_TRUE(Load(target, bytes));
    EXPECT_EQ(0, std::memcmp(target.Ram(), source.Ram(), CMemory::kRamSize));
    EXPECT_EQ(0, std::memcmp(target.IoStore(), source.IoStore(), CMemory::kIoSize));
    EXPECT_EQ(target.FloatingLatch(), source.FloatingLatch());
    EXPECT_EQ(target.ReadByte(0x0001), source.ReadByte(0x0001));
    // The target had no cartridge before the load, so this one was built from the stream.
    ASSERT_NE(target.Cartridge(), nullptr);
    EXPECT_EQ(target.Cartridge()->LineBits(), CPU::IRomModule::kGameHigh);
    EXPECT_EQ(target.CartridgeImageSize(), source.CartridgeImageSize());
    EXPECT_EQ(target.CartridgeBank(), 2u);
    EXPECT_EQ(target.ReadByte(0x8001), 0x81);
    EXPECT_EQ(target.CurrentMode(), source.CurrentMode());
}

TEST(MemoryState, MemoryOnlyFormEndsAfterRam) {
    CMemory source;
    PrepareMachine(source, 3);
    const std::vector<uint8_t> bytes = Save(source, 2);
    EXPECT_EQ(bytes.size(), kRam + CMemory::kRamSize);
    CMemory target;
    PrepareMachine(target, 4);
    // The seeds differ, so this copy would no longer match if the load touched the I/O store.
    const std::vector<uint8_t> io(target.IoStore(), target.IoStore() + CMemory::kIoSize);
    ASSERT_TRUE(Load(target, bytes, 6, 2));
    EXPECT_EQ(0, std::memcmp(target.Ram(), source.Ram(), CMemory::kRamSize));
    EXPECT_EQ(0, std::memcmp(target.IoStore(), io.data(), io.size()));
}

TEST(MemoryState, OlderSectionsWithoutVersionOrLatchLoad) {
    CMemory source;
    PrepareMachine(source, 5);
    std::vector<uint8_t> v6 = Save(source);
    // Version 4: no block version, so no floating latch either.
    std::vector<uint8_t> v4(v6.begin() + 2, v6.begin() + kRam);
    // Drops the latch, the last byte of the head. What remains is two flags and the bank, followed
    // by RAM and I/O.
    v4.erase(v4.end() - 1);
    v4.insert(v4.end(), v6.begin() + kRam, v6.begin() + kCartType);
    CMemory target;
    PrepareMachine(target, 6);
    ASSERT_TRUE(Load(target, v4, 4));
    EXPECT_EQ(0, std::memcmp(target.Ram(), source.Ram(), CMemory::kRamSize));
    // With no latch in the stream, the data register in RAM byte 1 supplies it.
    EXPECT_EQ(target.FloatingLatch(), target.Ram()[1]);
}

TEST(MemoryState, HostileSectionsAreRefusedBeforeAnythingIsCopied) {
    CMemory source;
    PrepareMachine(source, 7);
    crt_test::CrtBuilder crt(0, 0, 1);
    crt.Chip(0, 0x8000, 0x2000, 0xC0);
    ASSERT_TRUE(source.LoadCrt(crt.Data(), crt.Size()));
    const std::vector<uint8_t> good = Save(source);
    const size_t imageSizeAt = kCartEnd;

    // Each case spoils one thing in a fresh copy of a good section. Bank 64 is the first one
    // outside a buffer of 0x100000 bytes (64 x 0x4000), and 0x2001 is one byte more than the 8 KB
    // image that follows. The cuts near the end matter most: RAM and I/O are complete there, yet
    // they still must not reach the machine.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"ROM flag 2", [](auto& b) { b[kRomFlag] = 2; }},
        {"cartridge flag 3", [](auto& b) { b[kCartFlag] = 3; }},
        {"ROM without cartridge", [](auto& b) { b[kCartFlag] = 0; }},
        {"bank past the buffer", [](auto& b) { Put32(b, kBank, 64); }},
        {"huge bank", [](auto& b) { Put32(b, kBank, 0xFFFFFFFF); }},
        {"image larger than the buffer", [&](auto& b) { Put32(b, imageSizeAt, 0x100001); }},
        {"image longer than the stream", [&](auto& b) { Put32(b, imageSizeAt, 0x2001); }},
        {"cut in RAM", [](auto& b) { b.resize(kRam + 100); }},
        {"cut in I/O", [](auto& b) { b.resize(kIo + 100); }},
        {"cut in the cartridge", [](auto& b) { b.resize(kCartBlockVersion + 5); }},
        {"cut in the image", [](auto& b) { b.pop_back(); }},
        {"hostile chip list",
         [](auto& b) {
             // A header block of version 2 carries a chip list: claim four billion chips.
             b[kCartBlockVersion] = 2;
             // The list goes after the 32-byte field, 8 bytes before kCartEnd, and pushes the two
             // 4-byte fields behind it back by six.
             const size_t at = kCartBlockVersion + 2 + 2 + 1 + 1 + 32;
             const uint8_t list[] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
             b.insert(b.begin() + long(at), list, list + sizeof list);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        CMemory target;
        PrepareMachine(target, 8);
        // The target gets a 16 KB cartridge of its own, so a refused load has something to lose.
        crt_test::CrtBuilder own(0, 0, 0);
        own.Chip(0, 0x8000, 0x4000, 0x5A);
        ASSERT_TRUE(target.LoadCrt(own.Data(), own.Size()));
        const CPU::IRomModule* cart = target.Cartridge();
        const std::vector<uint8_t> ram(target.Ram(), target.Ram() + CMemory::kRamSize);
        const std::vector<uint8_t> io(target.IoStore(), target.IoStore() + CMemory::kIoSize);

        EXPECT_FALSE(Load(target, bytes)) << c.what;
        EXPECT_EQ(target.Cartridge(), cart) << c.what;
        EXPECT_EQ(0, std::memcmp(target.Ram(), ram.data(), ram.size())) << c.what;
        EXPECT_EQ(0, std::memcmp(target.IoStore(), io.data(), io.size())) << c.what;
        // The same pointer alone would not show a changed image, so the contents and the size are
        // checked as well.
        EXPECT_EQ(target.ReadByte(0xA000), 0x5A) << c.what;
        EXPECT_EQ(target.CartridgeImageSize(), 0x4000u) << c.what;
    }
}

} // namespace
