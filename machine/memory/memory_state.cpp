// The memory section of a snapshot. Everything is read and checked before anything is
// replaced: a section that does not fit leaves RAM, I/O, ROM buffer and cartridge as
// they were.

#include <cstring>
#include <memory>

#include "machine/cartridge/cartridge.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace CPU {

namespace {

constexpr uint16_t kBlockVersion = 2; // 2: the floating latch of the 6510 port
// Streams with this option carry only the RAM of this section (and of the snapshot).
constexpr uint32_t kOptionMemoryOnly = 2;

} // namespace

bool CMemory::SaveState(ISStream* s) {
    TBlockWriter block(*s, kBlockVersion);
    const bool cartSaved = cartridge_ && cartridge_->HasState();
    const bool romSaved = cartSaved && block_[kBankCartridge];
    s->WriteU8(uint8_t(romSaved));
    s->WriteU8(uint8_t(cartSaved));
    s->WriteU32(bank_);
    s->WriteU8(portFloat_);
    TBuffer ram;
    if (block_[kBankRam])
        ram = TBuffer::Wrap(block_[kBankRam], kRamSize, false);
    else {
        ram.Reserve(kRamSize);
        ram.ZeroFill();
    }
    s->WriteBuffer(ram);
    if (s->HasOption(kOptionMemoryOnly)) return !s->Failed();

    TBuffer io;
    if (block_[kBankIo])
        io = TBuffer::Wrap(block_[kBankIo], kIoSize, false);
    else {
        io.Reserve(kIoSize);
        io.ZeroFill();
    }
    s->WriteBuffer(io);
    if (cartSaved) cartridge_->SaveState(s); // its type first, then its block
    if (romSaved) {
        s->WriteU32(imageSize_);
        if (imageSize_) s->WriteBuffer(TBuffer::Wrap(block_[kBankCartridge], imageSize_, false));
    }
    return !s->Failed();
}

bool CMemory::LoadState(ISStream* s) {
    std::unique_ptr<IRomModule> cart;
    TBuffer ram, io, rom;
    uint8_t romPresent = 0, cartPresent = 0, floating = 0;
    uint32_t bank = 0, imageSize = 0;
    bool memoryOnly = false;
    uint16_t blockVersion = 0;
    {
        TBlockReader block(*s);
        blockVersion = block.Version();
        s->ReadU8(&romPresent);
        s->ReadU8(&cartPresent);
        s->ReadU32(&bank);
        if (block.Version() >= 2) s->ReadU8(&floating);
        // Flags are 0 or 1, a ROM image only comes with its cartridge, and the bank must
        // lie inside the buffer.
        if (s->Failed() || romPresent > 1 || cartPresent > 1 || (romPresent && !cartPresent) ||
            bank >= kCartridgeBanks) {
            s->MarkFailed();
            return false;
        }
        if (!s->ReadBuffer(&ram, kRamSize)) return false;
        memoryOnly = s->HasOption(kOptionMemoryOnly);
        if (!memoryOnly) {
            if (!s->ReadBuffer(&io, kIoSize)) return false;
            if (cartPresent) {
                uint32_t type = 0;
                s->ReadU32(&type);
                if (s->Failed()) return false;
                cart.reset(CreateCartridge(type));
                if (!cart) {
                    s->MarkFailed();
                    return false;
                }
                cart->LoadState(s);
                if (s->Failed()) return false;
            }
            if (romPresent) {
                s->ReadU32(&imageSize);
                if (s->Failed() || imageSize > kCartridgeBufferSize) {
                    s->MarkFailed();
                    return false;
                }
                if (!s->ReadBuffer(&rom, imageSize)) return false;
            }
        }
        if (s->Failed()) return false;
    }

    // Everything fitted: replace the machine's memory.
    if (!block_[kBankRam] || !block_[kBankIo]) AllocateRam();
    std::memcpy(block_[kBankRam], ram.ConstData(), kRamSize);
    ResetPort(true); // the latch starts from DATA, as older sections need
    if (blockVersion >= 2) portFloat_ = floating;
    if (!memoryOnly) {
        std::memcpy(block_[kBankIo], io.ConstData(), kIoSize);
        if (cart) {
            if (cartridge_) cart->TakeOver(cartridge_.get());
            RemoveCartridge();
            cartridge_ = std::move(cart);
            cartridge_->Attach(this);
        } else {
            RemoveCartridge();
        }
    }
    bank_ = bank;
    UpdateMemoryMap();
    if (romPresent && !memoryOnly) {
        auto buffer = std::make_unique<uint8_t[]>(kCartridgeBufferSize);
        if (imageSize) std::memcpy(buffer.get(), rom.ConstData(), imageSize);
        std::memset(buffer.get() + imageSize, 0xFF, kCartridgeBufferSize - imageSize);
        SetBlock(kBankCartridge, std::move(buffer), false);
        imageSize_ = imageSize;
        UpdateMemoryMap();
    }
    if (cartridge_ && !memoryOnly) cartridge_->Reset(interrupt_, false);
    return true;
}

} // namespace CPU
