// CRT cartridge images into the memory's 1 MB cartridge ROM buffer.
//
// Layout (header fields big-endian): $10 header length, $16 hardware type, $18 EXROM,
// $19 GAME, $20 name; then CHIP packets: "CHIP", packet length, chip type, bank, load
// address, image size, data. Images come from files and game executables and are not
// trusted: every packet header, its data and its place in the buffer are checked before
// a byte is copied.

#include <algorithm>
#include <cstring>
#include <memory>

#include "machine/cartridge/cartridge.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"
#include "platform/resources.h"

namespace CPU {

namespace {

constexpr uint32_t kHeaderMinimum = 0x40;
constexpr uint32_t kPacketHeader = 0x10;

uint32_t Be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

void CMemory::RemoveCartridge() {
    DetachAndDeleteCartridge();
    owned_[kBankCartridge].reset();
    block_[kBankCartridge] = block_[kBankUltimax] = nullptr;
    fromResource_[kBankCartridge] = false;
    imageSize_ = 0;
    UpdateMemoryMap();
}

bool CMemory::LoadCrt(const uint8_t* bytes, uint32_t length) {
    RemoveCartridge();
    // Too short for the header: nothing that could describe a cartridge.
    if (!bytes || length < kHeaderMinimum) return false;

    auto rom = std::make_unique<uint8_t[]>(kCartridgeBufferSize);
    std::memset(rom.get(), 0xFF, kCartridgeBufferSize);
    bool result = true;
    bank_ = 0;
    uint32_t imageSize = 0;
    CartridgeBankMap chips;

    const uint32_t type = Be16(bytes + CartridgeDefault::kHardwareTypeOffset);
    const uint64_t end = length;
    uint64_t at = std::max(Be32(bytes + CartridgeDefault::kHeaderLengthOffset), kHeaderMinimum);
    // A header that claims to end past the file is not a cartridge image (any file named
    // .crt reaches here): refused, where it would have passed for one without chips.
    if (at > end) return false;
    while (at < end) {
        const uint8_t* p = bytes + at;
        if (end - at < kPacketHeader || std::memcmp(p, "CHIP", 4) != 0) {
            result = false;
            break;
        }
        const uint32_t bank = Be16(p + 0x0A);
        uint32_t load = Be16(p + 0x0C);
        const uint32_t size = Be16(p + 0x0E);
        // Ultimax images give ROMH at $E000; it lives in the upper half of the bank.
        if (load >= 0xE000) load -= 0x4000;
        if (load < 0x8000) {
            result = false;
            break;
        }
        // The data must lie inside the image and its place inside the buffer.
        const uint64_t offset = uint64_t(bank) * kCartridgeBankSize + (load - 0x8000);
        if (end - at - kPacketHeader < size || offset + size > kCartridgeBufferSize) {
            result = false;
            break;
        }
        std::memcpy(rom.get() + offset, p + kPacketHeader, size);
        at += kPacketHeader + size;
        imageSize = std::max(imageSize, uint32_t(offset + size));
        chips.AddChip(uint16_t(load), uint16_t(size), uint16_t(bank));
    }

    IRomModule* cart = CreateCartridge(type);
    if (!cart) return false;
    uint8_t header[IRomModule::kHeaderSize];
    std::memcpy(header, bytes, IRomModule::kHeaderSize);
    cart->Load(header, chips);
    SetBlock(kBankCartridge, std::move(rom), false);
    cartridge_.reset(cart);
    cart->Attach(this);
    imageSize_ = imageSize;
    UpdateMemoryMap();
    cart->Reset(interrupt_, true);
    return result;
}

bool CMemory::LoadCrtStream(ISStream* stream) {
    RemoveCartridge();
    if (!stream || !stream->IsOpen()) return false;
    const TBuffer all = stream->ReadAll();
    return LoadCrt(all.ConstData(), all.Size());
}

bool CMemory::LoadBuiltinCrt() {
    platform::tResource r;
    if (!platform::FindResource("CRT", 143, &r) || r.size > UINT32_MAX) {
        RemoveCartridge();
        return false;
    }
    return LoadCrt(r.data, uint32_t(r.size));
}

IRomModule* CMemory::AttachCartridge(uint32_t* flags, uint32_t type, bool hard) {
    RemoveCartridge();
    bank_ = 0;
    uint8_t header[IRomModule::kHeaderSize] = {};
    header[CartridgeDefault::kHardwareTypeOffset] = uint8_t(type >> 8);
    header[CartridgeDefault::kHardwareTypeOffset + 1] = uint8_t(type);
    if (flags) {
        header[CartridgeDefault::kExromOffset] = (*flags & IRomModule::kExromHigh) ? 1 : 0;
        header[CartridgeDefault::kGameOffset] = (*flags & IRomModule::kGameHigh) ? 1 : 0;
    }
    IRomModule* cart = CreateCartridge(type);
    if (!cart) return nullptr;
    cart->Load(header, CartridgeBankMap());
    cartridge_.reset(cart);
    cart->Attach(this);
    UpdateMemoryMap();
    cart->Reset(interrupt_, hard);
    return cart;
}

} // namespace CPU
