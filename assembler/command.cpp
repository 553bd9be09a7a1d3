#include "assembler/expression.h"

#include <cstring>

// Instruction encoding: the operand's pattern picks the addressing mode, the processor's
// instruction table gives opcode and length, with one promotion from a zero-page form to
// its absolute form.

namespace Ombrel {
namespace {

// Mode texts in mode order (mode 4, the accumulator, shares the implied empty text).
constexpr const char* kModeTexts[CPU::TAddressing::Count] = {
    "",         " $%04X",     " $%04X,X",   " $%04X,Y", "",           " #$%02X",
    " ($%04X)", " ($%04X,X)", " ($%04X),Y", " ($%02X)", " ($%02X,X)", " ($%02X),Y",
    " %d",      " $%02X",     " $%02X,X",   " $%02X,Y"};

struct tPromotion {
    int from;
    int to;
    int extra;
};

constexpr tPromotion kPromotions[] = {{0, 4, 0}, {13, 1, 1}, {14, 2, 1}, {15, 3, 1},
                                      {9, 6, 1}, {10, 7, 1}, {11, 8, 1}};

} // namespace

bool TExpCommand::Compile(TExpPassContext& ctx) {
    ctx.size = 0;
    ctx.pattern.clear();
    if (right && !right->Compile(ctx)) return false;
    int opsize = ctx.size;
    ctx.size = 0;
    std::string pattern = ctx.pattern;
    if (!pattern.empty()) pattern.insert(pattern.begin(), ' ');
    mode = -1;
    for (int m = 0; m < static_cast<int>(CPU::TAddressing::Count); ++m) {
        if (pattern == kModeTexts[m]) {
            mode = m;
            break;
        }
    }
    const TStringA name(mnemonic.c_str());
    branch = false;
    if (commandClass == kKwBranch && mode == static_cast<int>(CPU::TAddressing::Abs)) {
        opsize -= 1;
        mode = CPU::TAddressing::Rel;
        branch = true;
    }
    if (mode >= 0) {
        bool promoted = false;
        for (;;) {
            const CPU::TInstruction* record = ctx.table->Find(name.c_str(), mode);
            if (record) {
                if (record->length != opsize + 1) {
                    ctx.Fail(kAsmParameterMismatch, position);
                    return false;
                }
                instruction = record;
                ctx.size += record->length;
                ctx.counter += record->length;
                return true;
            }
            if (promoted) break;
            const tPromotion* p = nullptr;
            for (const tPromotion& q : kPromotions)
                if (q.from == mode) p = &q;
            if (!p) break;
            mode = p->to;
            opsize += p->extra;
            promoted = true;
        }
    }
    const CPU::TInstruction* any = ctx.table->Find(name.c_str(), -1);
    // An operand of another length than the mnemonic's first form is a mismatch; one of
    // the same length matches none of its modes.
    if (any && mode < 0 && any->length != opsize + 1)
        ctx.Fail(kAsmParameterMismatch, position);
    else
        ctx.Fail(any ? kAsmNoAddressMode : kAsmUnknownCommand, position);
    return false;
}

bool TExpCommand::Emit(TExpPassContext& ctx) {
    if (!instruction) return false;
    const auto p = static_cast<int32_t>(ctx.work.Size());
    ctx.work.AppendByte(static_cast<uint8_t>(instruction->opcode));
    if (!right || instruction->length <= 1) return true;
    ctx.instruction = p;
    TValue v = Term(right)->Evaluate(ctx);
    ctx.instruction = -1;
    if (v.GetType() == TValue::kUndefined) return false;
    if (branch) {
        const int32_t distance = v.GetLong() - (ctx.block->GetOrigin() + p + 2);
        // The 6502 reaches 128 bytes back and 127 forward from the next instruction.
        if (distance < -128 || distance > 127) {
            ctx.Fail(kAsmBranchRange, position);
            return false;
        }
        v = TValue(distance);
    }
    const int32_t n = v.GetLong();
    ctx.work.AppendByte(static_cast<uint8_t>(n));
    if (instruction->length == 3) ctx.work.AppendByte(static_cast<uint8_t>(n >> 8));
    return true;
}

} // namespace Ombrel
