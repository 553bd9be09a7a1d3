#pragma once

// The 1541's memory with its VIA pair, reached through the memory as the drive's
// processor reaches it, with a recorder for the IRQ line and the CA2/CB2 outputs.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/callback.h"
#include "media/drive/drive_memory.h"
#include "media/drive/via_pair.h"

namespace drive_test {

inline std::vector<uint8_t> ReadShared(const std::string& name) {
    std::ifstream in(std::string(OMBREL_SHARED_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

struct tIrqCall {
    CPU::TInterruptSource source;
    bool on;
    int32_t delay;
    bool operator==(const tIrqCall&) const = default;
};

class TViaRig {
public:
    explicit TViaRig(uint8_t device = 0) : via(memory, device) {
        memory.AllocateBlocks();
        via.SetIrqHandler(CPU::TInterruptLine::Of<&TViaRig::OnIrq>(this));
        for (uint32_t v = 0; v < 2; ++v) {
            via.Ca2Output(v).Add(v ? TCallback::Of<&TViaRig::OnCa2Via2>(this)
                                   : TCallback::Of<&TViaRig::OnCa2Via1>(this));
            via.Cb2Output(v).Add(v ? TCallback::Of<&TViaRig::OnCb2Via2>(this)
                                   : TCallback::Of<&TViaRig::OnCb2Via1>(this));
        }
    }

    void Write(uint16_t address, uint8_t value) {
        CPU::tAddress a{address};
        memory.Write(&a, value);
    }
    uint8_t Read(uint16_t address) {
        CPU::tAddress a{address};
        uint8_t value = 0;
        memory.Read(&a, &value);
        return value;
    }
    uint8_t Peek(uint16_t address) { return memory.Peek(address); }

    // The IRQ line of a VIA as the processor would hold it.
    bool IrqOn(CPU::TInterruptSource source) const {
        for (auto it = irq.rbegin(); it != irq.rend(); ++it)
            if (it->source == source) return it->on;
        return false;
    }

    void OnIrq(CPU::TInterruptSource source, bool on, int32_t delay) {
        irq.push_back({source, on, delay});
    }
    intptr_t OnCa2Via1(intptr_t level) { return Record("A1", level); }
    intptr_t OnCa2Via2(intptr_t level) { return Record("A2", level); }
    intptr_t OnCb2Via1(intptr_t level) { return Record("B1", level); }
    intptr_t OnCb2Via2(intptr_t level) { return Record("B2", level); }
    intptr_t Record(const char* line, intptr_t level) {
        events += line;
        events += level ? "+" : "-";
        return 0;
    }

    CPU::C1541Memory memory;
    CPU::CMOS6522 via;
    std::vector<tIrqCall> irq;
    std::string events; // "A2+B2-": CA2 of VIA 2 went high, then CB2 of VIA 2 low
};

} // namespace drive_test
