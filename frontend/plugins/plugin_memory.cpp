// What a plugin does with memory and processors: the spaces (the Commodore 64 and the
// drives 8-11), plain and banked accesses, memory watches, breakpoints, the disassembly
// record, the bank map, and the $DE00-$DFFF answers of the plugin's own cartridge.

#include <algorithm>

#include "frontend/plugins/plugin_call.h"
#include "machine/board/board.h"
#include "machine/cartridge/cartridge.h"
#include "machine/cpu/disassembler.h"

namespace CPU {

namespace {

// The memory configurations of the banked callbacks, by index: the 5-bit PLA mode of the
// Commodore 64 (bits 0-2 LORAM, HIRAM, CHAREN; bits 3-4 GAME, EXROM) and the drive's.
constexpr int16_t kNoConfig = -1;
constexpr int32_t kCurrentConfig = TPlugin::kConfigInForce;
struct tConfig {
    int16_t machine;
    int16_t drive;
    bool writable;
};
constexpr tConfig kConfigs[] = {
    {0x18, 0x00, true},           // 0 RAM only
    {0x1D, 0x03, true},           // 1 RAM with I/O
    {0x1B, kNoConfig, false},     // 2 BASIC, KERNAL and character ROM
    {0x1A, kNoConfig, false},     // 3 KERNAL and character ROM
    {0x1D, 0x18, false},          // 4 RAM with I/O; the drive's ROM
    {0x07, kNoConfig, false},     // 5 a 16 KB cartridge
    {kNoConfig, kNoConfig, true}, // 6 the configuration in force
};
static_assert(std::size(kConfigs) == kCurrentConfig + 1);

// The plugin cartridge's I/O: the image holds $DE00-$DFFF at $5E00 (address - $8000).
constexpr uint16_t kIo1Base = 0xDE00, kIo2Base = 0xDF00;
constexpr uint16_t kIoPageSize = 0x100;
constexpr uint16_t kImageBase = 0x8000;
constexpr uint32_t kIoMaskIo1 = 0x5, kIoMaskIo2 = 0xA;

constexpr uint32_t kAddressSpace = 0x10000;

// A one-access switch of the page that holds the address to another configuration.
class TPageSwitch {
public:
    TPageSwitch(IMemory& memory, uint16_t address, int16_t mode)
        : memory_(memory), at_{address, tAddress::kCurrentBank} {
        if (mode == kNoConfig) return;
        at_.bank = uint8_t(mode);
        restore_ = int32_t(memory_.Mode(&at_));
    }
    ~TPageSwitch() {
        if (restore_ < 0) return;
        at_.bank = uint8_t(restore_);
        memory_.Mode(&at_);
    }
    TPageSwitch(const TPageSwitch&) = delete;
    TPageSwitch& operator=(const TPageSwitch&) = delete;

private:
    IMemory& memory_;
    tAddress at_;
    int32_t restore_ = -1;
};

// Reads with the inspection bit set for its lifetime, when asked to.
class TQuiet {
public:
    TQuiet(IMemory& memory, bool quiet, bool alreadyQuiet)
        : memory_(memory), set_(quiet && !alreadyQuiet) {
        if (set_) memory_.SetWatchMask(kAccessInspect, true);
    }
    ~TQuiet() {
        if (set_) memory_.SetWatchMask(kAccessInspect, false);
    }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;

private:
    IMemory& memory_;
    bool set_;
};

} // namespace

// ---- spaces ------------------------------------------------------------------------------

CProcessor* TPlugin::SpaceCpu(int32_t space) {
    if (space == kSpaceSelected) space = space_;
    if (space == kSpaceMachine) return &board_->Processor();
    if (space < 1 || space >= kSpaces) return nullptr;
    // Looked up at every use: the drive may have left the bus since the last call.
    ISerial* device = board_->GetDevice(kFirstSpaceDevice + space - 1);
    return device ? device->Cpu() : nullptr;
}

IMemory* TPlugin::SpaceMemory(int32_t space) {
    if (space == kSpaceSelected) space = space_;
    if (space == kSpaceMachine) return memory_;
    if (space < 1 || space >= kSpaces) return nullptr;
    ISerial* device = board_->GetDevice(kFirstSpaceDevice + space - 1);
    return device ? device->Memory() : nullptr;
}

bool TPlugin::ResolveConfig(int32_t space, int32_t config, bool write, uint8_t* mode) const {
    *mode = tAddress::kCurrentBank;
    if (config < 0 || config > kCurrentConfig) return false;
    const tConfig& c = kConfigs[config];
    if (write && !c.writable) return false;
    if (config == kCurrentConfig) return true;
    const bool machine = (space == kSpaceSelected ? space_ : space) == kSpaceMachine;
    const int16_t value = machine ? c.machine : c.drive;
    if (value == kNoConfig) return false;
    *mode = uint8_t(value);
    return true;
}

int32_t TPlugin::WriteMemory(int32_t address, int32_t value, int32_t space, int32_t config) {
    IMemory* memory = SpaceMemory(space);
    if (!memory) return OBR_NO_SPACE;
    uint8_t mode = 0;
    if (!ResolveConfig(space, config, true, &mode)) return OBR_BAD_VALUE;
    const uint16_t at = uint16_t(address);
    TPageSwitch page(*memory, at, mode == tAddress::kCurrentBank ? kNoConfig : int16_t(mode));
    tAddress a{at};
    return memory->Write(&a, uint8_t(value)) == 0 ? OBR_OK : OBR_REFUSED;
}

int32_t TPlugin::ReadMemory(int32_t address, uint8_t* out, bool quiet, int32_t space,
                            int32_t config) {
    if (!out) return OBR_BAD_VALUE;
    IMemory* memory = SpaceMemory(space);
    if (!memory) return OBR_NO_SPACE;
    uint8_t mode = 0;
    if (!ResolveConfig(space, config, false, &mode)) return OBR_BAD_VALUE;
    const uint16_t at = uint16_t(address);
    // A quiet read inside a quiet access (a watch of a plugin's own peek) leaves the bit
    // as it found it.
    const bool alreadyQuiet = memory == memory_ && (memory_->AccessFlags() & kAccessInspect) != 0;
    TQuiet inspect(*memory, quiet, alreadyQuiet);
    TPageSwitch page(*memory, at, mode == tAddress::kCurrentBank ? kNoConfig : int16_t(mode));
    tAddress a{at};
    uint8_t byte = 0;
    if (memory->Read(&a, &byte) != 0) return OBR_BAD_VALUE;
    *out = byte;
    return OBR_OK;
}

const uint32_t* TPlugin::GetBankMap() {
    IMemory* memory = SpaceMemory(kSpaceSelected);
    if (!memory) return nullptr;
    constexpr uint32_t kEntryBytes = kAddressSpace / kBankMapEntries;
    for (uint32_t k = 0; k < kBankMapEntries; ++k) {
        tAddress a{uint16_t(k * kEntryBytes)};
        bankMap_[k] = uint32_t(memory->BankAt(&a));
    }
    return bankMap_;
}

// ---- memory watches ----------------------------------------------------------------------

TIoRange TPlugin::WatchRange(uint16_t address, uint16_t length) {
    TIoRange range;
    range.base = address;
    range.size = length;
    range.mirrorBase = 0; // no mirroring
    range.mirrorStep = length;
    range.mask = kIoReadWrite;
    range.object = this;
    range.handler = &TPlugin::OnWatch;
    return range;
}

int32_t TPlugin::AddMemoryWatch(int32_t address, int32_t length) {
    // Only the Commodore 64's memory is watched, whatever space is selected.
    if (address < 0 || length <= 0 || uint32_t(address) + uint32_t(length) > kAddressSpace ||
        length > 0xFFFF)
        return OBR_BAD_VALUE;
    const tWatch watch{uint16_t(address), uint16_t(length)};
    const TIoRange range = WatchRange(watch.address, watch.length);
    // Adding twice leaves one watch.
    memory_->UnmapIoArea(range, true);
    const bool taken = memory_->MapIoArea(range, true);
    const auto at = std::lower_bound(watches_.begin(), watches_.end(), watch);
    const bool listed = at != watches_.end() && *at == watch;
    if (taken && !listed) watches_.insert(at, watch);
    if (!taken && listed) watches_.erase(at);
    // The memory keeps 16 ranges per map: one more is refused.
    return taken ? OBR_OK : OBR_REFUSED;
}

int32_t TPlugin::RemoveMemoryWatch(int32_t address, int32_t length) {
    if (address < 0 || length <= 0 || uint32_t(address) + uint32_t(length) > kAddressSpace ||
        length > 0xFFFF)
        return OBR_OK; // never added
    const tWatch watch{uint16_t(address), uint16_t(length)};
    const auto at = std::lower_bound(watches_.begin(), watches_.end(), watch);
    if (at == watches_.end() || !(*at == watch)) return OBR_OK;
    memory_->UnmapIoArea(WatchRange(watch.address, watch.length), true);
    watches_.erase(at);
    return OBR_OK;
}

void TPlugin::RemoveAllWatches() {
    for (const tWatch& watch : watches_)
        memory_->UnmapIoArea(WatchRange(watch.address, watch.length), true);
    watches_.clear();
}

bool TPlugin::OnWatch(void* object, uint16_t address, uint8_t* value, uint32_t mode,
                      uint32_t flags) {
    TPlugin* plugin = static_cast<TPlugin*>(object);
    const bool write = (mode & kIoWrite) != 0;
    // A read offers the plugin a byte preset to 0 to fill.
    uint8_t read = 0;
    uint8_t* data = write ? value : &read;
    constexpr int32_t kGoOn = 1;
    const int32_t result =
        plugin->Call(TEntry::MemoryEvent, plugin->entries_.memoryEvent, kGoOn, int32_t(address),
                     data, int32_t(write ? 1 : 0), int32_t(flags & kAccessInspect));
    if (result != 0) return true;
    if (!write) *value = read;
    return false;
}

// ---- breakpoints -------------------------------------------------------------------------

int32_t TPlugin::SetBreakpoint(int32_t address, bool set) {
    CProcessor* cpu = SpaceCpu(kSpaceSelected);
    if (!cpu) return OBR_NO_SPACE;
    if (address < 0 || uint32_t(address) >= kAddressSpace) return OBR_BAD_VALUE;
    const uint16_t at = uint16_t(address);
    const tTrap trap = tTrap::Of<&TPlugin::OnBreakpoint>(this);
    cpu->RemoveTrap(at, trap);
    const auto where = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), at);
    const bool listed = where != breakpoints_.end() && *where == at;
    if (set) {
        // A full trap table (16 entries, shared with the host's own traps) takes no more;
        // the address is listed all the same.
        cpu->AddTrap(at, trap, false);
        if (!listed) breakpoints_.insert(where, at);
    } else if (listed) {
        breakpoints_.erase(where);
    }
    return OBR_OK;
}

void TPlugin::RemoveAllBreakpoints() {
    if (CProcessor* cpu = SpaceCpu(kSpaceSelected)) {
        const tTrap trap = tTrap::Of<&TPlugin::OnBreakpoint>(this);
        for (uint16_t address : breakpoints_)
            cpu->RemoveTrap(address, trap);
        if (listening_ && cpu->Listener() == this) cpu->SetListener(nullptr);
    }
    listening_ = false;
    breakpoints_.clear();
}

void TPlugin::OnBreakpoint(CProcessor& cpu, const TInstruction&, tContext& context) {
    const uint16_t address = context.address;
    cpu.SetPc(address);
    // A breakpoint at $0000 is a catch-all entry of the trap table: it stops only at its
    // own address.
    if (entries_.breakPointEvent &&
        std::binary_search(breakpoints_.begin(), breakpoints_.end(), address)) {
        const tRegisters& r = cpu.Registers();
        TPluginRegisters registers{};
        registers.status = uint8_t(r.p | CProcessor::kFlag5);
        registers.stack = r.sp;
        registers.pc = r.pc;
        registers.a = r.a;
        registers.x = r.x;
        registers.y = r.y;
        if (cpu.Line(CProcessor::kLineIrq) & CProcessor::kLineSources)
            registers.flags |= OBR_REGISTERS_IRQ;
        if (cpu.Line(CProcessor::kLineNmi) & CProcessor::kLineSources)
            registers.flags |= OBR_REGISTERS_NMI;
        Call(TEntry::BreakPointEvent, entries_.breakPointEvent, &registers);
    }
    // Unless the plugin moved the program counter, the instruction there runs now.
    if (cpu.Registers().pc == address) {
        const tTrap trap = tTrap::Of<&TPlugin::OnBreakpoint>(this);
        for (uint32_t i = 0; i < cpu.TrapCount(); ++i) {
            CProcessor::tTrapEntry* entry = cpu.TrapAt(i);
            if ((entry->address == address || entry->address == 0) && entry->trap == trap) {
                ++entry->skip;
                break;
            }
        }
    }
}

void TPlugin::PassBreakpointAt(CProcessor& cpu, uint16_t address) {
    const tTrap trap = tTrap::Of<&TPlugin::OnBreakpoint>(this);
    for (uint32_t i = 0; i < cpu.TrapCount(); ++i) {
        CProcessor::tTrapEntry* entry = cpu.TrapAt(i);
        if (entry->address == address && entry->trap == trap) {
            ++entry->skip;
            return;
        }
    }
}

int32_t TPlugin::SelectSpace(int32_t space) {
    if (space == kSpaceSelected || space == space_) return OBR_OK;
    if (space < 0 || space >= kSpaces) return OBR_NO_SPACE;
    CProcessor* next = SpaceCpu(space);
    if (!next) return OBR_NO_SPACE;
    RemoveAllBreakpoints();
    space_ = space;
    // The machine's processor reports to the container, which tells every plugin; a
    // drive's reports to this plugin alone.
    if (space != kSpaceMachine) {
        next->SetListener(this);
        listening_ = true;
    }
    return OBR_OK;
}

// ---- disassembly -------------------------------------------------------------------------

int32_t TPlugin::Disassemble(TPluginRegisters* out, int32_t space) {
    if (!out) return OBR_BAD_VALUE;
    CProcessor* cpu = SpaceCpu(space);
    IMemory* memory = SpaceMemory(space);
    if (!cpu || !memory) return OBR_REFUSED;
    const tRegisters& r = cpu->Registers();
    *out = TPluginRegisters{};
    out->status = uint8_t(r.p | CProcessor::kFlag5);
    out->stack = r.sp;
    out->pc = r.pc;
    out->a = r.a;
    out->x = r.x;
    out->y = r.y;
    if (cpu->Line(CProcessor::kLineIrq) & CProcessor::kLineSources) out->flags |= OBR_REGISTERS_IRQ;
    if (cpu->Line(CProcessor::kLineNmi) & CProcessor::kLineSources) out->flags |= OBR_REGISTERS_NMI;

    uint8_t bytes[3] = {};
    {
        const bool alreadyQuiet =
            memory == memory_ && (memory_->AccessFlags() & kAccessInspect) != 0;
        TQuiet inspect(*memory, true, alreadyQuiet);
        for (uint32_t i = 0; i < 3; ++i) {
            tAddress a{uint16_t(r.pc + i)};
            if (memory->Read(&a, &bytes[i]) != 0) return OBR_OK; // registers only
        }
    }
    static const TInstructionTable kTable;
    const TInstruction* record = kTable.ByOpcode(bytes[0]);
    if (!record) return OBR_OK;
    out->opcode = bytes[0];
    out->operandCount = uint8_t(record->length - 1);
    for (uint32_t i = 0; i + 1 < record->length && i < 2; ++i)
        out->operands[i] = bytes[i + 1];
    CPU::Disassemble(*record, r.pc, out->operands, disassembly_, sizeof disassembly_);
    out->text = disassembly_;
    return OBR_OK;
}

// ---- the cartridge's I/O -----------------------------------------------------------------

void TPlugin::MapCartridgeIo(bool on) {
    if (!memory_) return;
    // Bit 0: the hook over I/O1 is in; bit 1: the one over I/O2.
    constexpr struct {
        uint16_t base;
        uint32_t mask;
        uint8_t bit;
    } kPages[] = {{kIo1Base, kIoMaskIo1, 1}, {kIo2Base, kIoMaskIo2, 2}};
    const CartridgePLUGIN* cartridge = on ? OwnCartridge() : nullptr;
    for (const auto& page : kPages) {
        TIoRange range;
        range.base = page.base;
        range.size = kIoPageSize;
        range.mask = kIoReadWrite;
        range.object = this;
        range.handler = &TPlugin::OnCartridgeIo;
        if (cartridgeIo_ & page.bit) memory_->UnmapIoArea(range, true);
        cartridgeIo_ &= uint8_t(~page.bit);
        // Only the pages the cartridge answers: a hook at $DE00 takes the empty port's own
        // answer away from the whole area.
        if (cartridge && (cartridge->IoMask() & page.mask) && memory_->MapIoArea(range, true))
            cartridgeIo_ |= page.bit;
    }
}

bool TPlugin::OnCartridgeIo(void* object, uint16_t address, uint8_t* value, uint32_t mode,
                            uint32_t) {
    TPlugin* plugin = static_cast<TPlugin*>(object);
    CartridgePLUGIN* cartridge = plugin->OwnCartridge();
    if (!cartridge || !cartridge->Image()) return true;
    const uint32_t wanted = address < kIo2Base ? kIoMaskIo1 : kIoMaskIo2;
    if (!(cartridge->IoMask() & wanted)) return true;
    uint8_t& byte = cartridge->Image()[address - kImageBase];
    if (mode & kIoRead)
        *value = byte;
    else if (cartridge->IsWritable(address))
        byte = *value;
    return false;
}

} // namespace CPU
