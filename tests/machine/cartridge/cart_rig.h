#pragma once

// A memory map with recognisable contents for the cartridge tests, a processor fake that
// records its interrupt lines, a CRT image whose every ROM byte says which bank and half
// it lies in, and a runner for tables of accesses with what the machine must show after
// each.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crt_builder.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/rom_module.h"
#include "machine/memory/memory.h"

namespace cart_test {

// Bytes that no ROM byte of the banked image can equal (those are below $80).
constexpr uint8_t kRam = 0x99;
constexpr uint8_t kBasic = 0xBA;
constexpr uint8_t kKernal = 0xCE;
constexpr uint8_t kIo = 0x5C; // the I/O backing store after Prepare
constexpr int kAny = -1;

// The byte every ROML (half 0) and ROMH (half 1) address of a bank holds.
constexpr int L(int bank) {
    return bank * 2;
}
constexpr int H(int bank) {
    return bank * 2 + 1;
}

inline void Prepare(CPU::CMemory& m) {
    m.AllocateRam();
    std::vector<uint8_t> basic(8192, kBasic), kernal(8192, kKernal);
    m.LoadRomBytes(CPU::kBankBasic, basic.data(), 8192);
    m.LoadRomBytes(CPU::kBankKernal, kernal.data(), 8192);
    m.PowerOn();
    std::memset(m.Ram() + 2, kRam, CPU::CMemory::kRamSize - 2);
    std::memset(m.IoStore(), kIo, CPU::CMemory::kIoSize);
}

// Records every line change as a character: N/n NMI on/off, I/i IRQ on/off, R reset.
struct FakeCpu : CPU::IInterrupt {
    std::string events;
    int resets = 0, halts = 0;
    void SetIrq(CPU::TInterruptSource source, bool on, int32_t) override {
        EXPECT_EQ(source, CPU::TInterruptSource::Crt);
        events += on ? 'I' : 'i';
    }
    void SetNmi(CPU::TInterruptSource source, bool on, int32_t) override {
        EXPECT_EQ(source, CPU::TInterruptSource::Crt);
        events += on ? 'N' : 'n';
    }
    void StealCycles(int32_t, int32_t, int32_t) override {}
    void Reset() override {
        ++resets;
        events += 'R';
    }
    void Halt() override { ++halts; }
    std::string Take() {
        std::string e = events;
        events.clear();
        return e;
    }
};

// A CRT image of the type with the given number of banks, each an 8 KB ROML chip at
// $8000 and an 8 KB ROMH chip at $A000, filled with L(bank) and H(bank).
inline crt_test::CrtBuilder BankedImage(uint16_t type, int banks, uint8_t exrom, uint8_t game) {
    crt_test::CrtBuilder crt(type, exrom, game);
    for (int b = 0; b < banks; ++b) {
        crt.Chip(uint16_t(b), 0x8000, 0x2000, uint8_t(L(b)));
        crt.Chip(uint16_t(b), 0xA000, 0x2000, uint8_t(H(b)));
    }
    return crt;
}

enum class Op {
    Write,     // a processor write
    Read,      // a processor read
    Peek,      // a monitor's read (inspection)
    HardReset, // the cartridge's hard reset
    Freeze,    // the freeze button
};

// One access and what the machine shows after it (kAny: not checked).
struct tStep {
    Op op;
    uint16_t address = 0;
    uint8_t value = 0;
    int at8000 = kAny, atA000 = kAny, atE000 = kAny;
    int lines = kAny;  // the cartridge's line bits
    int atDF00 = kAny; // a monitor's read of $DF00
    // The I/O backing store byte of the access's address (writes in $D000-$DFFF).
    int stored = kAny;
    // NMI and IRQ changes the step made (FakeCpu letters); null: not checked.
    const char* interrupts = nullptr;
    // A further address: what it shows, and what the machine's RAM holds there.
    uint16_t probe = 0;
    int probeShows = kAny, probeRam = kAny;
};

inline const char* OpName(Op op) {
    switch (op) {
    case Op::Write: return "write";
    case Op::Read: return "read";
    case Op::Peek: return "peek";
    case Op::HardReset: return "hard reset";
    case Op::Freeze: return "freeze";
    }
    return "?";
}

inline void Expect(int want, int got, const char* what, size_t row) {
    if (want != kAny) {
        EXPECT_EQ(got, want) << what << " after row " << row;
    }
}

// Runs the steps on the memory's cartridge; the processor fake's events are cleared
// first.
inline void RunSequence(CPU::CMemory& m, FakeCpu& cpu, const std::vector<tStep>& steps) {
    cpu.Take();
    for (size_t i = 0; i < steps.size(); ++i) {
        const tStep& s = steps[i];
        char trace[48];
        std::snprintf(trace, sizeof trace, "row %zu: %s $%04X, $%02X", i, OpName(s.op),
                      unsigned(s.address), unsigned(s.value));
        SCOPED_TRACE(trace);
        CPU::IRomModule* cart = m.Cartridge();
        ASSERT_NE(cart, nullptr);
        switch (s.op) {
        case Op::Write: m.WriteByte(s.address, s.value); break;
        case Op::Read: m.ReadByte(s.address); break;
        case Op::Peek: m.Peek(s.address); break;
        case Op::HardReset: cart->Reset(&cpu, true); break;
        case Op::Freeze: cart->Freeze(0); break;
        }
        Expect(s.at8000, m.Peek(0x8000), "$8000", i);
        Expect(s.atA000, m.Peek(0xA000), "$A000", i);
        Expect(s.atE000, m.Peek(0xE000), "$E000", i);
        Expect(s.lines, int(cart->LineBits()), "lines", i);
        Expect(s.atDF00, m.Peek(0xDF00), "$DF00", i);
        if (s.stored != kAny && s.address >= 0xD000 && s.address < 0xE000)
            Expect(s.stored, m.IoStore()[s.address - 0xD000], "I/O backing store", i);
        if (s.interrupts) {
            EXPECT_EQ(cpu.Take(), s.interrupts) << "interrupts after row " << i;
        }
        if (s.probe) {
            Expect(s.probeShows, m.Peek(s.probe), "probe", i);
            Expect(s.probeRam, m.Ram()[s.probe], "RAM under the probe", i);
        }
    }
}

} // namespace cart_test
