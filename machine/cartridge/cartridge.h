#pragma once

// The cartridge family: the plain ROM cartridge every kind derives from, and the three
// kinds Ombrel makes for itself (the tune player's SID cartridge, the plugin
// cartridge whose image an extension supplies, the debug cartridge whose exit register
// ends the emulator). The factories turn a CRT hardware type into a module.
//
//   CartridgeDefault     lines from the CRT header, chip list, default state block
//   ├ CartridgeSID       RAM everywhere and I/O at $D000, whatever the port says
//   ├ CartridgePLUGIN    16 KB image owned by a plugin
//   └ CartridgeDEBUG     write $D7FF: the program ends with that exit code

#include <cstdint>

#include "machine/callback.h"
#include "machine/cartridge/bank_map.h"
#include "machine/interfaces/rom_module.h"
#include "machine/memory/io_map.h"

namespace CPU {

class IPlugin;

class CartridgeDefault : public IRomModule {
public:
    // Offsets into the CRT header (multi-byte fields big-endian).
    static constexpr uint32_t kHeaderLengthOffset = 0x10;
    static constexpr uint32_t kHardwareTypeOffset = 0x16;
    static constexpr uint32_t kExromOffset = 0x18;
    static constexpr uint32_t kGameOffset = 0x19;
    static constexpr uint32_t kNameOffset = 0x20;
    static constexpr uint32_t kNameSize = 32;
    // The chip list in a state block is refused beyond this many records (the buffer
    // holds 64 banks of at most two chips each).
    static constexpr uint32_t kMaxStateChips = 256;

    void Load(const uint8_t* header, const CartridgeBankMap& chips) override;
    void Reset(IInterrupt* interrupt, bool hard) override;
    uint32_t Lines(uint32_t portBits) const override { return portBits | lineBits_; }
    // Reads the default block; a value that does not fit marks the stream failed.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    uint32_t LineBits() const override { return lineBits_; }

    uint16_t HardwareType() const {
        return uint16_t(header_[kHardwareTypeOffset] << 8 | header_[kHardwareTypeOffset + 1]);
    }
    const uint8_t* Header() const { return header_; }
    const CartridgeBankMap& Chips() const { return chips_; }
    uint32_t Bank() const { return bank_; }
    IInterrupt* Interrupt() const { return interrupt_; }
    // The plugin host's "cartridgeMode": line bits = mode x 8.
    void SetLineBits(uint32_t bits) { lineBits_ = bits & 0x18; }

protected:
    // The default block with the bank word a class saves (its bank, or more).
    void WriteDefaultBlock(ISStream* stream, uint32_t savedBank);

    uint32_t lineBits_ = kExromHigh | kGameHigh;
    uint8_t header_[kHeaderSize] = {};
    CartridgeBankMap chips_;
    uint32_t bank_ = 0;
    IInterrupt* interrupt_ = nullptr;
};

// Type 4096: the tune player's map, mode 5 (RAM at $8000-$CFFF and $E000-$FFFF, I/O at
// $D000), so that a tune can use all of memory while the SID stays reachable.
class CartridgeSID : public CartridgeDefault {
public:
    void Load(const uint8_t* header, const CartridgeBankMap& chips) override;
    uint32_t Lines(uint32_t) const override { return lineBits_; }
    void Reset(IInterrupt*, bool) override {}
    uint32_t Type() const override { return kTypeSid; }
};

// Type 4097: a 16 KB image that a plugin owns and may change at any time.
class CartridgePLUGIN : public CartridgeDefault {
public:
    static constexpr uint32_t kImageSize = 16384;
    // How the host passes the freeze request on to the plugin (its event 4).
    using TPluginEvent = TCallbackFor<void(uint32_t code, uint32_t value)>;

    bool Read(uint16_t address, uint8_t* out, uint32_t* bank) override;
    bool Write(uint16_t address, uint8_t* value, uint32_t* bank) override;
    void Attach(CMemory* memory) override { memory_ = memory; }
    void Detach(CMemory*) override { memory_ = nullptr; }
    void TakeOver(IRomModule* previous) override;
    uint32_t IoMask() const override { return ioMask_; }
    bool IsWritable(uint16_t) const override { return !readOnly_; }
    uint32_t Type() const override { return kTypePlugin; }
    uint32_t LedState() const override { return ledState_; }
    void Freeze(uint32_t argument) override;

    // Set by the plugin host after the cartridge is attached.
    void SetImage(uint8_t* image) { image_ = image; }
    uint8_t* Image() const { return image_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    void SetIoMask(uint32_t mask) { ioMask_ = mask & 0xF; }
    void SetLedState(uint32_t state) { ledState_ = state; }
    void SetPlugin(IPlugin* plugin, TPluginEvent event) {
        plugin_ = plugin;
        event_ = event;
    }
    IPlugin* Plugin() const { return plugin_; }

private:
    // The image index of a cartridge address: ROMH at $E000 reads the upper 8 KB.
    static uint32_t ImageIndex(uint16_t address) {
        return uint16_t(address >= 0xE000 ? address + 0xC000 : address) - 0x8000u;
    }

    uint8_t* image_ = nullptr;
    bool readOnly_ = true;
    uint32_t ioMask_ = 0;
    uint32_t ledState_ = 0;
    CMemory* memory_ = nullptr;
    IPlugin* plugin_ = nullptr;
    TPluginEvent event_;
};

// The exit register of test programs: a write to $D7FF posts the quit request with the
// written byte as the exit code and halts the processor. It is a write hook over
// $D7F0-$D7FF that passes every write on to the page beneath it. The debug cartridge holds
// one; a machine that needs the expansion port for something else (a RAM expansion, a
// cartridge image) can register one beside it.
class TDebugExitHook {
public:
    static constexpr uint16_t kExitRegister = 0xD7FF;

    TDebugExitHook() = default;
    ~TDebugExitHook() { Detach(); }
    TDebugExitHook(const TDebugExitHook&) = delete;
    TDebugExitHook& operator=(const TDebugExitHook&) = delete;

    // Registered once per memory, whatever the number of calls.
    void Attach(CMemory* memory);
    void Detach();
    // The processor to halt; without one the memory's is used.
    void SetInterrupt(IInterrupt* interrupt) { interrupt_ = interrupt; }
    CMemory* Memory() const { return memory_; }

private:
    static bool OnWrite(void* self, uint16_t address, uint8_t* value, uint32_t mode,
                        uint32_t flags);
    TIoRange Range();

    CMemory* memory_ = nullptr;
    IInterrupt* interrupt_ = nullptr;
};

// Type 4099: test programs end a run by writing an exit code to $D7FF. No ROM is ever
// visible; the exit hook is registered while the cartridge is attached (once per attach,
// whatever the number of resets).
class CartridgeDEBUG : public CartridgeDefault {
public:
    static constexpr uint16_t kExitRegister = TDebugExitHook::kExitRegister;

    uint32_t Lines(uint32_t portBits) const override { return portBits | kExromHigh | kGameHigh; }
    uint32_t Type() const override { return kTypeDebug; }
    void Attach(CMemory* memory) override { hook_.Attach(memory); }
    void Detach(CMemory* memory) override {
        if (memory == hook_.Memory()) hook_.Detach();
    }
    void Reset(IInterrupt* interrupt, bool hard) override {
        hook_.SetInterrupt(interrupt);
        CartridgeDefault::Reset(interrupt, hard);
    }

private:
    TDebugExitHook hook_;
};

} // namespace CPU

// A module for every CRT hardware type (a type without a class of its own still gets a
// working cartridge); null only when memory runs out.
CPU::IRomModule* CreateCartridge(uint32_t type);
// The kinds outside the CRT numbering and the freezers; null for any other type.
CPU::IRomModule* CreateSpecialCartridge(uint32_t type);
