#include "assembler/expression.h"

#include <cstring>

// The two code-generation passes: the first sizes every statement and places labels,
// origins and alignment, the second evaluates and writes each block's bytes, which are
// copied to the block's place in the output once the whole program fits.

namespace Ombrel {

int32_t GenerateCode(TExpObject* program, uint8_t* data, uint32_t* size,
                     TExpPosition* errorPosition, uint16_t* start) {
    const CPU::TInstructionTable table;
    TExpPassContext ctx;
    ctx.work.Reserve(8192);
    ctx.work.SetSize(0);
    ctx.program = program;
    ctx.table = &table;
    const auto reset = [&](bool second) {
        ctx.work.SetSize(0);
        ctx.value = TValue();
        ctx.pattern.clear();
        ctx.size = 0;
        ctx.counter = 0;
        ctx.error = 0;
        ctx.assign = 0;
        ctx.second = second;
        ctx.instruction = -1;
    };
    const auto fail = [&]() {
        if (errorPosition) *errorPosition = ctx.errorPosition;
        return ctx.error ? ctx.error : kAsmCompile;
    };
    program->latest->DestroyElements();
    for (auto& block : program->blocks) {
        reset(false);
        if (!block->Compile(ctx)) return fail();
    }
    // The second pass writes into staged placements; the caller's bytes change only when
    // the whole program fits.
    struct tPlacement {
        uint32_t offset;
        TBuffer bytes;
    };
    std::vector<tPlacement> placements;
    const uint32_t capacity = *size;
    uint16_t first = 0;
    uint32_t length = 0;
    program->latest->DestroyElements();
    for (size_t i = 0; i < program->blocks.size(); ++i) {
        reset(true);
        if (!program->blocks[i]->Emit(ctx)) return fail();
        const uint16_t origin = program->blocks[i]->GetOrigin();
        if (i == 0) first = origin;
        const bool relative = capacity < 0x10000;
        if (relative && origin < first) return kAsmBufferTooSmall;
        const uint32_t offset = relative ? static_cast<uint32_t>(origin - first) : origin;
        const uint32_t n = ctx.work.Size();
        if (static_cast<uint64_t>(offset) + n > capacity) return kAsmBufferTooSmall;
        TBuffer bytes(ctx.work.ConstData(), n);
        placements.push_back({offset, bytes});
        if (offset + n > length) length = offset + n;
    }
    for (const tPlacement& placement : placements)
        if (placement.bytes.Size())
            std::memcpy(data + placement.offset, placement.bytes.ConstData(),
                        placement.bytes.Size());
    *start = first;
    *size = length;
    return kAsmOk;
}

} // namespace Ombrel
