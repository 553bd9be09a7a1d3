#pragma once

// CPU::CartridgeRAM (type 4098): a RAM expansion in the expansion port. It holds the
// expansion memory and shows one of three devices in I/O1/I/O2:
//   kind 1  REU with 2 MB (a 1750 with a 5-bit bank register, 512 KB wrap)
//   kind 2  REU with 512 KB (a 1750)
//   kind 3  GeoRAM with 2 MB: a 256-byte window at $DE00 into the memory, moved by the
//           page ($DFFE) and block ($DFFF) registers
// No ROM is ever visible (both lines high).

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/cartridge/cartridge.h"
#include "machine/cartridge/reu.h"

namespace CPU {

class CartridgeRAM : public CartridgeDefault {
public:
    enum : uint32_t {
        kKindNone = 0,
        kKindReu2M = 1,
        kKindReu512K = 2,
        kKindGeoRam = 3,
        kKinds = 4,
    };
    static constexpr uint16_t kTriggerAddress = 0xFF00;
    static constexpr uint32_t kGeoRamOffsetMask = 0x1FFFFF;
    static constexpr uint8_t kStateMarker = 1;

    // The expansion memory of a kind, and the options its REU runs with.
    static uint32_t SizeOf(uint32_t kind);
    static uint32_t ReuOptionsOf(uint32_t kind);

    ~CartridgeRAM() override;

    // Selects the device. keep: the expansion memory is already the kind's and keeps its
    // contents (a snapshot load); otherwise it is cleared and the modified flag with it.
    // A new REU starts from its reset values. Kinds above 3 count as none.
    void SetMode(uint32_t kind, bool keep);
    uint32_t Kind() const { return kind_; }

    bool Read(uint16_t address, uint8_t* out, uint32_t* bank) override;
    bool Write(uint16_t address, uint8_t* value, uint32_t* bank) override;
    void Attach(CMemory* memory) override;
    void Detach(CMemory* memory) override;
    void Load(const uint8_t* header, const CartridgeBankMap& chips) override;
    // Machine resets leave the expansion memory, the window and the REU registers alone.
    void Reset(IInterrupt* interrupt, bool hard) override;
    // The default block, u8 marker, u8 kind, u32 size, the memory, then for an REU u32
    // 44 and its register block, for a GeoRAM u32 window offset. Kind, sizes and block
    // length must be what the kind has.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    uint32_t Type() const override { return kTypeRamExpansion; }
    uint32_t LedState() const override { return reu_ ? reu_->ActivityState() : 0; }
    // A RAM expansion nothing has written to is left out of snapshots.
    bool HasState() const override { return modified_ || (reu_ && reu_->Modified()); }

    CReu* Reu() const { return reu_.get(); }
    uint8_t* Expansion() { return expansion_.data(); }
    uint32_t ExpansionSize() const { return uint32_t(expansion_.size()); }
    uint32_t GeoRamOffset() const { return geoOffset_; }
    bool Modified() const { return modified_; }

private:
    static bool OnIo(void* self, uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);
    static bool OnTrigger(void* self, uint16_t address, uint8_t* value, uint32_t mode,
                          uint32_t flags);
    bool ReuIo(uint16_t address, uint8_t* value, uint32_t mode, uint32_t flags);
    bool GeoRamIo(uint16_t address, uint8_t* value, uint32_t mode);
    TIoRange Window();
    TIoRange TriggerHook();

    uint32_t kind_ = kKindNone;
    std::vector<uint8_t> expansion_;
    CMemory* memory_ = nullptr;
    bool modified_ = false;
    uint32_t geoOffset_ = 0;
    std::unique_ptr<CReu> reu_;
};

} // namespace CPU
