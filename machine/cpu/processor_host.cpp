#include "machine/cpu/processor.h"

#include <cstring>
#include <utility>

#include "base/ascii.h"
// What the boards, plugins and the monitor use besides the step: traps, registers by
// name and the ROM-idle test.

namespace CPU {
namespace {

// Register keys compare without regard to the case of ASCII letters.
bool KeyIs(const char* key, const char* name) {
    return AsciiEqualsNoCase(key, name);
}

} // namespace

bool CProcessor::IsIdleInRom() {
    if (idle_ != kIdleKernal) return false;
    tAddress at;
    at.address = state_.regs.pc;
    return memory_->IsKernalAt(&at, false);
}

void CProcessor::ClearTraps() {
    trapCount_ = 0;
    RebuildTrapMap();
}

void CProcessor::RebuildTrapMap() {
    std::memset(trapMap_, 0, sizeof trapMap_);
    for (uint32_t i = 0; i < trapCount_; ++i) {
        const uint16_t address = traps_[i].address;
        trapMap_[address >> 3] =
            static_cast<uint8_t>(trapMap_[address >> 3] | (1u << (address & 7)));
        // An entry at $0000 catches every address: every decode looks.
        if (address == 0x0000) {
            std::memset(trapMap_, 0xFF, sizeof trapMap_);
            break;
        }
    }
}

void CProcessor::AddTrap(uint16_t address, const tTrap& trap, bool checkKernal) {
    if (trapCount_ >= kMaxTraps) return;
    uint32_t i = trapCount_++;
    traps_[i] = tTrapEntry{address, trap, checkKernal, 0};
    // Kept sorted by address; an entry goes behind the ones with the same address.
    for (; i > 0 && traps_[i].address < traps_[i - 1].address; --i)
        std::swap(traps_[i], traps_[i - 1]);
    RebuildTrapMap();
}

void CProcessor::RemoveTrap(uint16_t address) {
    for (uint32_t i = 0; i < trapCount_; ++i) {
        if (traps_[i].address != address) continue;
        for (uint32_t j = i + 1; j < trapCount_; ++j)
            traps_[j - 1] = traps_[j];
        --trapCount_;
        break;
    }
    RebuildTrapMap();
}

void CProcessor::RemoveTrap(uint16_t address, const tTrap& trap) {
    for (uint32_t i = 0; i < trapCount_; ++i) {
        if (traps_[i].address != address || !(traps_[i].trap == trap)) continue;
        for (uint32_t j = i + 1; j < trapCount_; ++j)
            traps_[j - 1] = traps_[j];
        --trapCount_;
        break;
    }
    RebuildTrapMap();
}

int CProcessor::FindTrap(uint16_t address) {
    int lo = 0, hi = static_cast<int>(trapCount_) - 1, found = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (traps_[mid].address < address) {
            lo = mid + 1;
        } else if (traps_[mid].address > address) {
            hi = mid - 1;
        } else {
            found = mid;
            break;
        }
    }
    while (found > 0 && traps_[found - 1].address == address)
        --found;
    // An entry at $0000 sorts first and catches every address that has none of its own.
    if (found < 0 && trapCount_ != 0 && traps_[0].address == 0x0000) found = 0;
    if (found < 0) return -1;
    if (traps_[found].skip > 0) {
        --traps_[found].skip;
        return -1;
    }
    return found;
}

bool CProcessor::SetRegister(const char* key, int32_t value) {
    if (key == nullptr) return false;
    uint8_t byte = static_cast<uint8_t>(value);
    if (KeyIs(key, "cpu_akku")) {
        state_.regs.a = byte;
    } else if (KeyIs(key, "cpu_x")) {
        state_.regs.x = byte;
    } else if (KeyIs(key, "cpu_y")) {
        state_.regs.y = byte;
    } else if (KeyIs(key, "cpu_status")) {
        SetStatus(byte);
    } else if (KeyIs(key, "cpu_stack")) {
        state_.regs.sp = byte;
    } else if (KeyIs(key, "cpu_program")) {
        SetPc(static_cast<uint16_t>(value));
    } else {
        return false; // the interrupt masks are read-only
    }
    return true;
}

bool CProcessor::GetRegister(const char* key, int32_t* value) const {
    if (key == nullptr || value == nullptr) return false;
    if (KeyIs(key, "cpu_akku")) {
        *value = state_.regs.a;
    } else if (KeyIs(key, "cpu_x")) {
        *value = state_.regs.x;
    } else if (KeyIs(key, "cpu_y")) {
        *value = state_.regs.y;
    } else if (KeyIs(key, "cpu_status")) {
        *value = state_.regs.p | kFlag5;
    } else if (KeyIs(key, "cpu_stack")) {
        *value = state_.regs.sp;
    } else if (KeyIs(key, "cpu_program")) {
        *value = state_.regs.pc;
    } else if (KeyIs(key, "cpu_interruptMask")) {
        *value = ((state_.lines[kLineIrq] & kChipSourceBits) != 0 ? 1 : 0) |
                 ((state_.lines[kLineNmi] & kChipSourceBits) != 0 ? 2 : 0);
    } else if (KeyIs(key, "cpu_interruptDriverMask")) {
        // Source bits 3-7 of the IRQ line as bits 0-4, of the NMI line as bits 8-12.
        constexpr uint32_t kFirstSource = 3;
        *value = static_cast<int32_t>(
            ((state_.lines[kLineIrq] & kChipSourceBits) >> kFirstSource) |
            (((state_.lines[kLineNmi] & kChipSourceBits) >> kFirstSource) << 8));
    } else {
        return false;
    }
    return true;
}

} // namespace CPU
