#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "machine/cpu/disassembler.h"
#include "machine/cpu/processor.h"
#include "machine/vic/overlay_painter.h"

// The debugger's panels and the status lights, drawn as text over the screen. Memory is
// read with the inspection flag set, so that showing an I/O register never clears it.

namespace CPU {
namespace {

// The instruction records for the listing (constant data shared with the processors).
const TInstructionTable& Instructions() {
    static const TInstructionTable table;
    return table;
}

// Lines of a panel are padded with blanks to 34 characters, with at most 16 added.
void Pad(char* line, size_t size) {
    size_t n = std::strlen(line);
    for (size_t added = 0; n < 34 && added < 16 && n + 1 < size; ++added)
        line[n++] = ' ';
    line[n] = 0;
}

// The chips' sources of a line word, each name followed by a comma ("RES" is not shown).
void Sources(uint32_t word, char* out, size_t size) {
    out[0] = 0;
    uint32_t index = 0;
    for (uint32_t bit = SourceBits(TInterruptSource::Cia1); bit & kChipSourceBits; bit <<= 1) {
        if (word & bit) {
            const size_t used = std::strlen(out);
            std::snprintf(out + used, size - used, "%s,", kInterruptSourceNames[index]);
        }
        ++index;
    }
    if (out[0] == 0) std::snprintf(out, size, "NONE ");
}

uint8_t Inspect(IMemory& memory, uint16_t address) {
    tAddress a;
    a.address = address;
    uint8_t v = 0;
    memory.Read(&a, &v);
    return v;
}

} // namespace

void TOverlayPainter::CpuState(CProcessor& processor, int32_t panel) {
    IMemory* memory = processor.Memory();
    if (memory != nullptr) memory->SetWatchMask(kAccessInspect, true);
    const tRegisters& r = processor.Registers();
    const int32_t row = 6 * panel - 4;
    char line[96];

    static const char kFlags[] = "CZIDBEVN";
    std::strcpy(line, "CPU FLAG: ");
    for (uint32_t bit = 0; bit < 8; ++bit) {
        const bool set = (r.p >> bit & 1) || bit == 5;
        const char c = kFlags[bit];
        const size_t n = std::strlen(line);
        line[n] = set ? c : AsciiLower(c);
        line[n + 1] = 0;
    }
    Pad(line, sizeof line);
    Text(line, -2, row, 1, 0, false);

    std::snprintf(line, sizeof line, "STACK PR: $%02X", r.sp);
    Pad(line, sizeof line);
    Text(line, -2, row + 1, 1, 0, false);

    char instruction[40] = "";
    if (memory != nullptr) {
        const TInstruction* record = Instructions().ByOpcode(Inspect(*memory, r.pc));
        if (record != nullptr && record->length != 0) {
            uint8_t op[2] = {0, 0};
            for (uint32_t k = 0; k + 1 < record->length && k < 2; ++k)
                op[k] = Inspect(*memory, static_cast<uint16_t>(r.pc + 1 + k));
            Disassemble(*record, r.pc, op, instruction, sizeof instruction);
        }
    }
    std::snprintf(line, sizeof line, "PRG CNT : $%04X: %s", r.pc, instruction);
    Pad(line, sizeof line);
    Text(line, -2, row + 2, 1, 0, false);

    std::snprintf(line, sizeof line, "REGISTER: A:$%02X  X:$%02X  Y:$%02X", r.a, r.x, r.y);
    Pad(line, sizeof line);
    Text(line, -2, row + 3, 1, 0, false);

    char irq[32], nmi[32];
    Sources(processor.Line(CProcessor::kLineIrq), irq, sizeof irq);
    Sources(processor.Line(CProcessor::kLineNmi), nmi, sizeof nmi);
    std::snprintf(line, sizeof line, "INT LINE: IRQ:%s NMI:%s", irq, nmi);
    Pad(line, sizeof line);
    Text(line, -2, row + 4, 1, 0, false);

    if (memory != nullptr) memory->SetWatchMask(kAccessInspect, false);
}

void TOverlayPainter::MemoryDump(CProcessor& processor, IMemory& memory, int32_t address) {
    // The colours of the bank kinds RAM, I/O, BASIC, character ROM, KERNAL, cartridge.
    static const int32_t kKindColours[6] = {1, 4, 3, 5, 2, 10};
    static const char* const kLegend[6] = {"RAM ",  "CHIPS ",  "BASIC ",
                                           "CHAR ", "KERNAL ", "CARTRIDGE  "};
    IMemory* watched = processor.Memory();
    memory.SetWatchMask(kAccessInspect, true);
    if (watched != nullptr && watched != &memory) watched->SetWatchMask(kAccessInspect, true);

    int32_t column = -2;
    for (int32_t k = 0; k < 6; ++k) {
        Text(kLegend[k], column, 11, kKindColours[k], 0, false);
        column += static_cast<int32_t>(std::strlen(kLegend[k]));
    }
    uint32_t at = address < 0 ? 0u : static_cast<uint32_t>(address);
    if (at > 0xFF80) at = 0xFF80;
    char line[64];
    for (int32_t row = 12; row < 28; ++row, at += 8) {
        int n = std::snprintf(line, sizeof line, "$%04X: ", at);
        for (uint32_t k = 0; k < 8; ++k) {
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "$%02X ",
                               Inspect(memory, static_cast<uint16_t>(at + k)));
        }
        tAddress a;
        a.address = static_cast<uint16_t>(at);
        const int kind = memory.BankAt(&a);
        const int32_t colour = (kind >= 0 && kind < 6) ? kKindColours[kind] : 1;
        Text(line, -2, row, colour, 0, false);
    }

    if (watched != nullptr && watched != &memory) watched->SetWatchMask(kAccessInspect, false);
    memory.SetWatchMask(kAccessInspect, false);
}

void TOverlayPainter::DeviceLights(uint32_t lights) {
    if (lights == 0) return;
    const int32_t row = screen_.lightsRow;
    int32_t column = 38;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t colour = lights >> (8 * k) & 0xFF;
        if (colour == 0) continue;
        // "Q" in the upper-case set is the filled circle.
        Text("Q", column, row, static_cast<int32_t>(colour & 15), 0, true);
        --column;
    }
    Text("crt", column - 3, row, 15, 0, true);
}

void TOverlayPainter::DriveLight(bool shown, uint32_t state, uint32_t& remembered) {
    if (!shown) {
        remembered = 0;
        return;
    }
    const int32_t row = screen_.lightsRow;
    uint32_t n = state & 0xFFFF;
    static const int32_t kColours[7] = {11, 7, 10, 1, 7, 4, 10}; // bits 25..31
    int32_t colour = 2;
    for (uint32_t bit = 25; bit <= 31; ++bit) {
        if (state >> bit & 1) {
            colour = kColours[bit - 25];
            break;
        }
    }
    const bool tape = (state & (7u << 25)) != 0;
    if (!tape && n == 0) {
        // Keep the track number on show while the drive reports none.
        n = remembered & 0xFFFF;
        state |= n;
    }
    Text("Q", 0, row, tape ? 3 : 13, 0, true);
    Text("Q", 1, row, colour, 0, true);
    char digit[2] = {0, 0};
    if (tape) {
        const uint32_t v = n % 1000;
        const uint32_t d[3] = {v / 100, v / 10 % 10, v % 10};
        for (int32_t k = 0; k < 3; ++k) {
            digit[0] = static_cast<char>('0' + d[k]);
            Text(digit, 3 + k, row, 15, 0, true);
        }
    } else if (n > 0) {
        const uint32_t v = n % 100;
        digit[0] = static_cast<char>('0' + v / 10);
        Text(digit, 3, row, 15, 0, true);
        digit[0] = static_cast<char>('0' + v % 10);
        Text(digit, 4, row, 15, 0, true);
    }
    remembered = state;
}

} // namespace CPU
