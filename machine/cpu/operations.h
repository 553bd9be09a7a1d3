#pragma once

// The addressing modes and the instruction handlers of the 6502/6510 (internal to the
// processor and its record table). A handler runs after the program counter has passed
// the instruction; it reads the operand bytes from the context and adds its extra cycles
// there. Each bus access is a named step, so that an instruction reads as the cycles it
// performs: the dummy read of an uncorrected indexed address, the write-back of the
// unchanged value before the result in read-modify-write instructions, the dummy read
// of a taken branch.
//
// Handlers are templates on the addressing mode: every record calls its own
// instantiation, and the mode's address computation is inlined into it.

#include <cstdint>

#include "machine/cpu/processor.h"

namespace CPU {

struct TOperations {
    using C = CProcessor;
    using A = TAddressing;

    static constexpr uint8_t N = C::kFlagN, V = C::kFlagV, B = C::kFlagB, D = C::kFlagD,
                             I = C::kFlagI, Z = C::kFlagZ, Cy = C::kFlagC, P5 = C::kFlag5;

    template <uint32_t> static constexpr bool kNoSuchMode = false;

    static tRegisters& Regs(C& c) { return c.state_.regs; }

    static void SetNZ(C& c, uint8_t v) {
        Regs(c).p = static_cast<uint8_t>((Regs(c).p & ~(N | Z)) | (v & N) | (v == 0 ? Z : 0));
    }
    static void SetFlagTo(C& c, uint8_t flag, bool on) {
        Regs(c).p = static_cast<uint8_t>(on ? (Regs(c).p | flag) : (Regs(c).p & ~flag));
    }
    static uint16_t Word(const uint8_t* op) { return static_cast<uint16_t>(op[0] | (op[1] << 8)); }

    // ---- Address computation ------------------------------------------------------------

    // base + index, with the dummy read of the uncorrected address (high byte of the
    // base, low byte of the sum) that the access kind asks for.
    template <uint8_t Kind>
    static uint32_t Indexed(C& c, uint16_t base, uint8_t index, uint16_t& ea) {
        ea = static_cast<uint16_t>(base + index);
        if constexpr (Kind == TAccess::None) {
            return 0;
        } else {
            bool crossed = ((base ^ ea) & 0xFF00) != 0;
            if (Kind == TAccess::Read && !crossed) return 0;
            uint16_t uncorrected = static_cast<uint16_t>((base & 0xFF00) | (ea & 0x00FF));
            if (uint32_t r = c.DummyRead(uncorrected)) return r;
            if (Kind == TAccess::Read) c.pageCross_ = 1;
            return 0;
        }
    }

    // A pointer's word; the high byte comes from the same page as the low byte (zero page
    // pointers wrap inside page 0, JMP ($10FF) takes its high byte from $1000).
    static uint32_t PointerWord(C& c, uint16_t pointer, uint16_t& word) {
        uint8_t lo = 0, hi = 0;
        if (uint32_t r = c.ReadByte(pointer, lo)) return r;
        uint16_t next = static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF));
        if (uint32_t r = c.ReadByte(next, hi)) return r;
        word = static_cast<uint16_t>(lo | (hi << 8));
        return 0;
    }

    template <uint32_t M, uint8_t Kind>
    static uint32_t Address(C& c, const uint8_t* op, uint16_t& ea) {
        const tRegisters& r = Regs(c);
        if constexpr (M == A::Zp) {
            ea = op[0];
        } else if constexpr (M == A::Zpx) {
            ea = static_cast<uint8_t>(op[0] + r.x);
        } else if constexpr (M == A::Zpy) {
            ea = static_cast<uint8_t>(op[0] + r.y);
        } else if constexpr (M == A::Abs) {
            ea = Word(op);
        } else if constexpr (M == A::Abx) {
            return Indexed<Kind>(c, Word(op), r.x, ea);
        } else if constexpr (M == A::Aby) {
            return Indexed<Kind>(c, Word(op), r.y, ea);
        } else if constexpr (M == A::Izx) {
            return PointerWord(c, static_cast<uint8_t>(op[0] + r.x), ea);
        } else if constexpr (M == A::Izy) {
            uint16_t base = 0;
            if (uint32_t e = PointerWord(c, op[0], base)) return e;
            return Indexed<Kind>(c, base, r.y, ea);
        } else if constexpr (M == A::Ind) {
            return PointerWord(c, Word(op), ea);
        } else if constexpr (M == A::Rel) {
            ea = static_cast<uint16_t>(r.pc + static_cast<int8_t>(op[0]));
        } else if constexpr (M == A::AbxInd) {
            return PointerWord(c, static_cast<uint16_t>(Word(op) + r.x), ea);
        } else if constexpr (M == A::AbsIndY) {
            uint16_t base = 0;
            if (uint32_t e = PointerWord(c, Word(op), base)) return e;
            return Indexed<Kind>(c, base, r.y, ea);
        } else if constexpr (M == A::ZpInd) {
            return PointerWord(c, op[0], ea);
        } else {
            static_assert(kNoSuchMode<M>, "mode has no address");
        }
        return 0;
    }

    // The operand value: nothing for implied, the byte for immediate, A for accumulator,
    // else the byte at the computed address.
    template <uint32_t M, uint8_t Kind>
    static uint32_t Load(C& c, const uint8_t* op, uint8_t& value) {
        if constexpr (M == A::Imp) {
            return 0;
        } else if constexpr (M == A::Imm) {
            value = op[0];
            return 0;
        } else if constexpr (M == A::Acc) {
            value = Regs(c).a;
            return 0;
        } else {
            uint16_t ea = 0;
            if (uint32_t r = Address<M, Kind>(c, op, ea)) return r;
            return c.ReadByte(ea, value);
        }
    }

    template <uint32_t M, uint8_t Kind>
    static uint32_t Store(C& c, const uint8_t* op, uint8_t value) {
        if constexpr (M == A::Imp || M == A::Imm) {
            return 0;
        } else if constexpr (M == A::Acc) {
            Regs(c).a = value;
            return 0;
        } else {
            uint16_t ea = 0;
            if (uint32_t r = Address<M, Kind>(c, op, ea)) return r;
            return c.WriteByte(ea, value);
        }
    }

    // Read instructions: op(value), then the page-cross cycle.
    template <uint32_t M, typename F> static uint32_t ReadWith(C& c, tContext& x, F op) {
        uint8_t value = 0;
        uint32_t r = Load<M, TAccess::Read>(c, x.operands, value);
        if (r == 0) op(value);
        x.extra += c.pageCross_;
        c.pageCross_ = 0;
        return r;
    }

    // Read-modify-write: read, write the unchanged value back, write op(value). result
    // receives the written value.
    template <uint32_t M, typename F>
    static uint32_t ModifyWith(C& c, tContext& x, uint8_t& result, F op) {
        if constexpr (M == A::Acc) {
            result = Regs(c).a = op(Regs(c).a);
            return 0;
        } else {
            uint16_t ea = 0;
            uint8_t value = 0;
            if (uint32_t r = Address<M, TAccess::Modify>(c, x.operands, ea)) return r;
            if (uint32_t r = c.ReadByte(ea, value)) return r;
            if (uint32_t r = c.WriteByte(ea, value)) return r;
            result = op(value);
            return c.WriteByte(ea, result);
        }
    }

    // ---- Arithmetic ---------------------------------------------------------------------

    static void Adc(C& c, uint8_t m) {
        tRegisters& r = Regs(c);
        unsigned a = r.a, carry = r.p & Cy;
        unsigned plain = a + m + carry;
        if ((r.p & D) == 0) {
            SetFlagTo(c, V, ((~(a ^ m) & (a ^ plain)) & 0x80) != 0);
            SetFlagTo(c, Cy, plain > 0xFF);
            r.a = static_cast<uint8_t>(plain);
            SetNZ(c, r.a);
            return;
        }
        // NMOS decimal mode: Z follows the binary sum, N and V the high digit before its
        // correction, C the corrected high digit.
        unsigned low = (a & 0x0F) + (m & 0x0F) + carry;
        if (low > 9) low += 6;
        unsigned high = (a & 0xF0) + (m & 0xF0) + (low & 0x0F) + (low > 0x0F ? 0x10 : 0);
        SetFlagTo(c, Z, (plain & 0xFF) == 0);
        SetFlagTo(c, N, (high & 0x80) != 0);
        SetFlagTo(c, V, ((a ^ high) & 0x80) != 0 && ((a ^ m) & 0x80) == 0);
        if ((high & 0x1F0) > 0x90) high += 0x60;
        SetFlagTo(c, Cy, (high & 0xFF0) > 0xF0);
        r.a = static_cast<uint8_t>(high);
    }

    static void Sbc(C& c, uint8_t m) {
        tRegisters& r = Regs(c);
        int a = r.a, borrow = 1 - (r.p & Cy);
        int plain = a - m - borrow;
        // Flags always follow the binary difference.
        SetFlagTo(c, Cy, plain >= 0);
        SetFlagTo(c, V, ((a ^ m) & (a ^ plain) & 0x80) != 0);
        SetNZ(c, static_cast<uint8_t>(plain));
        if ((r.p & D) == 0) {
            r.a = static_cast<uint8_t>(plain);
            return;
        }
        int low = (a & 0x0F) - (m & 0x0F) - borrow;
        int high = (a & 0xF0) - (m & 0xF0);
        if (low & 0x10) {
            high -= 0x10;
            low -= 6;
        }
        int result = high | (low & 0x0F);
        if (result & 0x100) result -= 0x60;
        r.a = static_cast<uint8_t>(result);
    }

    static void Compare(C& c, uint8_t reg, uint8_t m) {
        SetFlagTo(c, Cy, reg >= m);
        SetNZ(c, static_cast<uint8_t>(reg - m));
    }

    static uint8_t Asl(C& c, uint8_t v) {
        SetFlagTo(c, Cy, (v & 0x80) != 0);
        v = static_cast<uint8_t>(v << 1);
        SetNZ(c, v);
        return v;
    }
    static uint8_t Lsr(C& c, uint8_t v) {
        SetFlagTo(c, Cy, (v & 0x01) != 0);
        v = static_cast<uint8_t>(v >> 1);
        SetNZ(c, v);
        return v;
    }
    static uint8_t Rol(C& c, uint8_t v) {
        uint8_t in = Regs(c).p & Cy;
        SetFlagTo(c, Cy, (v & 0x80) != 0);
        v = static_cast<uint8_t>((v << 1) | in);
        SetNZ(c, v);
        return v;
    }
    static uint8_t Ror(C& c, uint8_t v) {
        uint8_t in = (Regs(c).p & Cy) ? 0x80 : 0;
        SetFlagTo(c, Cy, (v & 0x01) != 0);
        v = static_cast<uint8_t>((v >> 1) | in);
        SetNZ(c, v);
        return v;
    }
    static uint8_t Inc(C& c, uint8_t v) {
        v = static_cast<uint8_t>(v + 1);
        SetNZ(c, v);
        return v;
    }
    static uint8_t Dec(C& c, uint8_t v) {
        v = static_cast<uint8_t>(v - 1);
        SetNZ(c, v);
        return v;
    }

    // ---- Handlers -----------------------------------------------------------------------

#define OMBREL_HANDLER(name)                                                                       \
    template <uint32_t M>                                                                          \
    static uint32_t name([[maybe_unused]] C& c, [[maybe_unused]] const TInstruction& rec,          \
                         [[maybe_unused]] tContext& x)

    // Loads, logic and arithmetic that read their operand.
    OMBREL_HANDLER(LDA) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).a = v); });
    }
    OMBREL_HANDLER(LDX) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).x = v); });
    }
    OMBREL_HANDLER(LDY) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).y = v); });
    }
    OMBREL_HANDLER(LAX) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).a = Regs(c).x = v); });
    }
    OMBREL_HANDLER(LAS) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            tRegisters& r = Regs(c);
            SetNZ(c, r.a = r.x = r.sp = static_cast<uint8_t>(v & r.sp));
        });
    }
    OMBREL_HANDLER(AND) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).a &= v); });
    }
    OMBREL_HANDLER(ORA) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).a |= v); });
    }
    OMBREL_HANDLER(EOR) {
        return ReadWith<M>(c, x, [&](uint8_t v) { SetNZ(c, Regs(c).a ^= v); });
    }
    OMBREL_HANDLER(ADC) {
        return ReadWith<M>(c, x, [&](uint8_t v) { Adc(c, v); });
    }
    OMBREL_HANDLER(SBC) {
        return ReadWith<M>(c, x, [&](uint8_t v) { Sbc(c, v); });
    }
    OMBREL_HANDLER(CMP) {
        return ReadWith<M>(c, x, [&](uint8_t v) { Compare(c, Regs(c).a, v); });
    }
    OMBREL_HANDLER(CPX) {
        return ReadWith<M>(c, x, [&](uint8_t v) { Compare(c, Regs(c).x, v); });
    }
    OMBREL_HANDLER(CPY) {
        return ReadWith<M>(c, x, [&](uint8_t v) { Compare(c, Regs(c).y, v); });
    }
    OMBREL_HANDLER(BIT) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            SetFlagTo(c, Z, (Regs(c).a & v) == 0);
            SetFlagTo(c, N, (v & N) != 0);
            SetFlagTo(c, V, (v & V) != 0);
        });
    }
    // Reads its operand where the mode has one, with the page-cross cycle of abs,X.
    OMBREL_HANDLER(NOP) {
        if constexpr (M == A::Imp) {
            return 0;
        } else {
            return ReadWith<M>(c, x, [](uint8_t) {});
        }
    }

    // Undocumented immediate operations.
    OMBREL_HANDLER(ANC) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            SetNZ(c, Regs(c).a &= v);
            SetFlagTo(c, Cy, (Regs(c).a & 0x80) != 0);
        });
    }
    OMBREL_HANDLER(ALR) {
        return ReadWith<M>(
            c, x, [&](uint8_t v) { Regs(c).a = Lsr(c, static_cast<uint8_t>(Regs(c).a & v)); });
    }
    OMBREL_HANDLER(ARR) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            tRegisters& r = Regs(c);
            unsigned t = r.a & v;
            unsigned carry = r.p & Cy;
            if ((r.p & D) == 0) {
                r.a = static_cast<uint8_t>((t >> 1) | (carry << 7));
                SetNZ(c, r.a);
                SetFlagTo(c, Cy, (r.a & 0x40) != 0);
                SetFlagTo(c, V, (((r.a >> 6) ^ (r.a >> 5)) & 1) != 0);
                return;
            }
            unsigned res = (carry << 7) | (t >> 1);
            SetFlagTo(c, N, carry != 0);
            SetFlagTo(c, Z, res == 0);
            SetFlagTo(c, V, ((t ^ res) & 0x40) != 0);
            if ((t & 0x0F) + (t & 0x01) > 5) res = (res & 0xF0) | ((res + 6) & 0x0F);
            bool high = (t >> 4) + ((t >> 4) & 0x01) > 5;
            if (high) res += 0x60;
            SetFlagTo(c, Cy, high);
            r.a = static_cast<uint8_t>(res);
        });
    }
    // The $EE constant stands for the bits that the unstable A input leaves set; Ombrel
    // fixes it.
    OMBREL_HANDLER(XAA) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            tRegisters& r = Regs(c);
            SetNZ(c, r.a = static_cast<uint8_t>((r.a | 0xEE) & r.x & v));
        });
    }
    OMBREL_HANDLER(OAL) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            tRegisters& r = Regs(c);
            SetNZ(c, r.a = r.x = static_cast<uint8_t>((r.a | 0xEE) & v));
        });
    }
    // X = (A and X) - M without borrow in; decimal mode and V play no part.
    OMBREL_HANDLER(SAX) {
        return ReadWith<M>(c, x, [&](uint8_t v) {
            tRegisters& r = Regs(c);
            int t = (r.a & r.x) - v;
            SetFlagTo(c, Cy, t >= 0);
            SetNZ(c, r.x = static_cast<uint8_t>(t));
        });
    }

    // Stores.
    OMBREL_HANDLER(STA) {
        return Store<M, TAccess::Write>(c, x.operands, Regs(c).a);
    }
    OMBREL_HANDLER(STX) {
        return Store<M, TAccess::Write>(c, x.operands, Regs(c).x);
    }
    OMBREL_HANDLER(STY) {
        return Store<M, TAccess::Write>(c, x.operands, Regs(c).y);
    }
    OMBREL_HANDLER(AXS) {
        return Store<M, TAccess::Write>(c, x.operands, static_cast<uint8_t>(Regs(c).a & Regs(c).x));
    }

    // The stores that AND their value with the target's high byte + 1. The dummy read of
    // the uncorrected address is the read of the target that precedes the write.
    OMBREL_HANDLER(TAS) {
        tRegisters& r = Regs(c);
        r.sp = static_cast<uint8_t>(r.a & r.x);
        return Store<M, TAccess::Write>(c, x.operands,
                                        static_cast<uint8_t>(r.sp & (x.operands[1] + 1)));
    }
    // When the index carries into the high byte, the value replaces it.
    static uint32_t StoreHighAnd(C& c, const tContext& x, uint8_t source, uint8_t index) {
        uint16_t ea = 0;
        uint8_t value = static_cast<uint8_t>(source & (x.operands[1] + 1));
        if (uint32_t r = Indexed<TAccess::Write>(c, Word(x.operands), index, ea)) return r;
        if (x.operands[0] + index > 0xFF) ea = static_cast<uint16_t>((value << 8) | (ea & 0xFF));
        return c.WriteByte(ea, value);
    }
    OMBREL_HANDLER(SAY) {
        return StoreHighAnd(c, x, Regs(c).y, Regs(c).x);
    }
    OMBREL_HANDLER(XAS) {
        return StoreHighAnd(c, x, Regs(c).x, Regs(c).y);
    }
    OMBREL_HANDLER(AXA) {
        tRegisters& r = Regs(c);
        uint8_t ax = static_cast<uint8_t>(r.a & r.x);
        if constexpr (M == A::Izy) {
            uint16_t base = 0, ea = 0;
            if (uint32_t e = PointerWord(c, x.operands[0], base)) return e;
            if (uint32_t e = Indexed<TAccess::Write>(c, base, r.y, ea)) return e;
            return c.WriteByte(ea, static_cast<uint8_t>(ax & ((base >> 8) + 1)));
        } else {
            return Store<M, TAccess::Write>(c, x.operands,
                                            static_cast<uint8_t>(ax & (x.operands[1] + 1)));
        }
    }

    // Read-modify-write.
    OMBREL_HANDLER(ASL) {
        uint8_t v = 0;
        return ModifyWith<M>(c, x, v, [&](uint8_t m) { return Asl(c, m); });
    }
    OMBREL_HANDLER(LSR) {
        uint8_t v = 0;
        return ModifyWith<M>(c, x, v, [&](uint8_t m) { return Lsr(c, m); });
    }
    OMBREL_HANDLER(ROL) {
        uint8_t v = 0;
        return ModifyWith<M>(c, x, v, [&](uint8_t m) { return Rol(c, m); });
    }
    OMBREL_HANDLER(ROR) {
        uint8_t v = 0;
        return ModifyWith<M>(c, x, v, [&](uint8_t m) { return Ror(c, m); });
    }
    OMBREL_HANDLER(INC) {
        uint8_t v = 0;
        return ModifyWith<M>(c, x, v, [&](uint8_t m) { return Inc(c, m); });
    }
    OMBREL_HANDLER(DEC) {
        uint8_t v = 0;
        return ModifyWith<M>(c, x, v, [&](uint8_t m) { return Dec(c, m); });
    }
    // The combined ones finish their double write before the second operation.
    OMBREL_HANDLER(ASO) {
        uint8_t v = 0;
        if (uint32_t r = ModifyWith<M>(c, x, v, [&](uint8_t m) { return Asl(c, m); })) return r;
        SetNZ(c, Regs(c).a |= v);
        return 0;
    }
    OMBREL_HANDLER(RLA) {
        uint8_t v = 0;
        if (uint32_t r = ModifyWith<M>(c, x, v, [&](uint8_t m) { return Rol(c, m); })) return r;
        SetNZ(c, Regs(c).a &= v);
        return 0;
    }
    OMBREL_HANDLER(LSE) {
        uint8_t v = 0;
        if (uint32_t r = ModifyWith<M>(c, x, v, [&](uint8_t m) { return Lsr(c, m); })) return r;
        SetNZ(c, Regs(c).a ^= v);
        return 0;
    }
    OMBREL_HANDLER(RRA) {
        uint8_t v = 0;
        if (uint32_t r = ModifyWith<M>(c, x, v, [&](uint8_t m) { return Ror(c, m); })) return r;
        Adc(c, v);
        return 0;
    }
    OMBREL_HANDLER(DCM) {
        uint8_t v = 0;
        if (uint32_t r = ModifyWith<M>(c, x, v, [&](uint8_t m) { return Dec(c, m); })) return r;
        Compare(c, Regs(c).a, v);
        return 0;
    }
    OMBREL_HANDLER(INS) {
        uint8_t v = 0;
        if (uint32_t r = ModifyWith<M>(c, x, v, [&](uint8_t m) { return Inc(c, m); })) return r;
        Sbc(c, v);
        return 0;
    }

    // Branches: taken, one cycle and a dummy read of the next opcode; into another page,
    // one more and a dummy read of the uncorrected target.
    template <uint8_t Flag, bool Set> static uint32_t Branch(C& c, tContext& x) {
        tRegisters& r = Regs(c);
        if (((r.p & Flag) != 0) != Set) return 0;
        x.extra += 1;
        if (uint32_t e = c.DummyRead(r.pc)) return e;
        uint16_t target = static_cast<uint16_t>(r.pc + static_cast<int8_t>(x.operands[0]));
        if ((target ^ r.pc) & 0xFF00) {
            x.extra += 1;
            uint16_t uncorrected = static_cast<uint16_t>((r.pc & 0xFF00) | (target & 0x00FF));
            r.pc = target;
            return c.DummyRead(uncorrected);
        }
        r.pc = target;
        return 0;
    }
    OMBREL_HANDLER(BPL) {
        return Branch<N, false>(c, x);
    }
    OMBREL_HANDLER(BMI) {
        return Branch<N, true>(c, x);
    }
    OMBREL_HANDLER(BVC) {
        return Branch<V, false>(c, x);
    }
    OMBREL_HANDLER(BVS) {
        return Branch<V, true>(c, x);
    }
    OMBREL_HANDLER(BCC) {
        return Branch<Cy, false>(c, x);
    }
    OMBREL_HANDLER(BCS) {
        return Branch<Cy, true>(c, x);
    }
    OMBREL_HANDLER(BNE) {
        return Branch<Z, false>(c, x);
    }
    OMBREL_HANDLER(BEQ) {
        return Branch<Z, true>(c, x);
    }

    // Jumps and the stack.
    OMBREL_HANDLER(JMP) {
        if constexpr (M == A::Abs) {
            Regs(c).pc = Word(x.operands);
            return 0;
        } else {
            uint16_t target = 0;
            if (uint32_t r = Address<M, TAccess::None>(c, x.operands, target)) return r;
            Regs(c).pc = target;
            return 0;
        }
    }
    // Pushes the address of its own last byte.
    OMBREL_HANDLER(JSR) {
        if (uint32_t r = c.PushPc(-1)) return r;
        Regs(c).pc = Word(x.operands);
        return 0;
    }
    OMBREL_HANDLER(RTS) {
        return c.PullPc(1);
    }
    OMBREL_HANDLER(RTI) {
        uint8_t p = 0;
        if (uint32_t r = c.Pull(p)) return r;
        Regs(c).p = static_cast<uint8_t>(p | P5);
        uint32_t r = c.PullPc(0);
        c.UpdateIrqEnable();
        return r;
    }
    // The program counter already points past the signature byte.
    OMBREL_HANDLER(BRK) {
        c.Enter(C::kLineSoftware);
        return 0;
    }
    OMBREL_HANDLER(PHA) {
        return c.Push(Regs(c).a);
    }
    OMBREL_HANDLER(PHP) {
        return c.Push(static_cast<uint8_t>(Regs(c).p | B | P5));
    }
    OMBREL_HANDLER(PLA) {
        uint8_t v = 0;
        if (uint32_t r = c.Pull(v)) return r;
        SetNZ(c, Regs(c).a = v);
        return 0;
    }
    // The pulled B bit stays in the register.
    OMBREL_HANDLER(PLP) {
        uint8_t p = 0;
        if (uint32_t r = c.Pull(p)) return r;
        Regs(c).p = static_cast<uint8_t>(p | P5);
        c.UpdateIrqEnable();
        return 0;
    }

    // Flags.
    OMBREL_HANDLER(CLC) {
        c.SetFlag(0, false, false);
        return 0;
    }
    OMBREL_HANDLER(SEC) {
        c.SetFlag(0, true, false);
        return 0;
    }
    OMBREL_HANDLER(CLD) {
        c.SetFlag(3, false, false);
        return 0;
    }
    OMBREL_HANDLER(SED) {
        c.SetFlag(3, true, false);
        return 0;
    }
    OMBREL_HANDLER(CLV) {
        c.SetFlag(6, false, false);
        return 0;
    }
    // CLI lets a present IRQ source start the sequence at the end of this same step.
    OMBREL_HANDLER(CLI) {
        c.SetFlag(2, false, true);
        return 0;
    }
    OMBREL_HANDLER(SEI) {
        c.SetFlag(2, true, true);
        return 0;
    }

    // Transfers, counters.
    OMBREL_HANDLER(TAX) {
        SetNZ(c, Regs(c).x = Regs(c).a);
        return 0;
    }
    OMBREL_HANDLER(TAY) {
        SetNZ(c, Regs(c).y = Regs(c).a);
        return 0;
    }
    OMBREL_HANDLER(TXA) {
        SetNZ(c, Regs(c).a = Regs(c).x);
        return 0;
    }
    OMBREL_HANDLER(TYA) {
        SetNZ(c, Regs(c).a = Regs(c).y);
        return 0;
    }
    OMBREL_HANDLER(TSX) {
        SetNZ(c, Regs(c).x = Regs(c).sp);
        return 0;
    }
    OMBREL_HANDLER(TXS) {
        Regs(c).sp = Regs(c).x;
        return 0;
    }
    OMBREL_HANDLER(INX) {
        SetNZ(c, ++Regs(c).x);
        return 0;
    }
    OMBREL_HANDLER(INY) {
        SetNZ(c, ++Regs(c).y);
        return 0;
    }
    OMBREL_HANDLER(DEX) {
        SetNZ(c, --Regs(c).x);
        return 0;
    }
    OMBREL_HANDLER(DEY) {
        SetNZ(c, --Regs(c).y);
        return 0;
    }

    // The opcodes that lock a real NMOS chip: here a one-byte, one-cycle instruction that
    // does nothing, so that execution continues with the next byte.
    OMBREL_HANDLER(JAM) {
        return 0;
    }

    // The trap record: the trap's function in place of the instruction.
    OMBREL_HANDLER(CMDEX) {
        if (x.trap.object != nullptr && x.trap.function != nullptr)
            x.trap.function(x.trap.object, c, rec, x);
        return 0;
    }

#undef OMBREL_HANDLER

    // ---- Operand access with a mode known only at run time ---------------------------------

    template <uint32_t M>
    static uint32_t LoadAny(C& c, const uint8_t* op, uint8_t& value, uint8_t kind) {
        switch (kind) {
        case TAccess::Read: return Load<M, TAccess::Read>(c, op, value);
        case TAccess::Modify: return Load<M, TAccess::Modify>(c, op, value);
        case TAccess::Write: return Load<M, TAccess::Write>(c, op, value);
        default: return Load<M, TAccess::None>(c, op, value);
        }
    }
    template <uint32_t M>
    static uint32_t StoreAny(C& c, const uint8_t* op, uint8_t value, uint8_t kind) {
        switch (kind) {
        case TAccess::Read: return Store<M, TAccess::Read>(c, op, value);
        case TAccess::Modify: return Store<M, TAccess::Modify>(c, op, value);
        case TAccess::Write: return Store<M, TAccess::Write>(c, op, value);
        default: return Store<M, TAccess::None>(c, op, value);
        }
    }
};

} // namespace CPU
