#pragma once

// A CIA pair on a real memory map, reached through the I/O map as the processor reaches
// it, with fakes for the devices around it.

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/cia/cia.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/joystick.h"
#include "machine/interfaces/tape.h"
#include "machine/interfaces/user_port.h"
#include "machine/memory/memory.h"
#include "machine/state/stream.h"

namespace cia_test {

struct tLineCall {
    bool nmi;
    CPU::TInterruptSource source;
    bool on;
    int32_t delay;
};

// Records what the CIAs ask of the processor's interrupt lines.
class TFakeInterrupt : public CPU::IInterrupt {
public:
    void SetIrq(CPU::TInterruptSource source, bool on, int32_t delay) override {
        calls.push_back({false, source, on, delay});
    }
    void SetNmi(CPU::TInterruptSource source, bool on, int32_t delay) override {
        calls.push_back({true, source, on, delay});
    }
    void StealCycles(int32_t, int32_t, int32_t) override {}
    void Reset() override {}
    void Halt() override {}
    std::vector<tLineCall> calls;
};

class TCiaRig {
public:
    TCiaRig() {
        memory.AllocateRam();
        memory.PowerOn();
        cia = std::make_unique<CPU::CCia>(&memory);
        cia->ConnectInterrupts(&lines);
        cia->SetLightPenCallback(TCallback::Of<&TCiaRig::OnLightPen>(this));
    }

    void Write(uint16_t address, uint8_t value) {
        CPU::tAddress a{address};
        memory.WriteIo(&a, value);
    }
    uint8_t Read(uint16_t address) {
        CPU::tAddress a{address};
        return memory.ReadIo(&a);
    }
    uint8_t Peek(uint16_t address) { return memory.Peek(address); }
    void Clock(uint32_t cycles, uint32_t step = 1) {
        for (uint32_t done = 0; done < cycles; done += step)
            cia->Clock(step < cycles - done ? step : cycles - done);
    }

    intptr_t OnLightPen(intptr_t level) {
        lightPen.push_back(level != 0);
        return 0;
    }

    CPU::CMemory memory;
    std::unique_ptr<CPU::CCia> cia;
    TFakeInterrupt lines;
    std::vector<bool> lightPen;
};

// A serial-bus device that pulls what it is told and records what it sees.
class TFakeSerial : public CPU::ISerial {
public:
    explicit TFakeSerial(uint32_t number = 8, uint32_t type = kType1541)
        : number(number), type(type) {}
    ~TFakeSerial() override {
        if (released) *released += 1;
    }
    uint32_t GetType() override { return type; }
    bool IsIdle() override { return idle; }
    bool GetFlag() override { return busy; }
    bool IsFlagClear() override { return !busy; }
    uint32_t StatusWord() override { return status; }
    bool SetFastLoading(uint32_t mode) override {
        fast = int32_t(mode);
        return acceptsSettings;
    }
    void SetWriteProtection(uint32_t mode) override { protection = int32_t(mode); }
    void* Medium(uint32_t index) override { return index == 0 ? &medium : nullptr; }
    void Clock(uint32_t cycles) override { clocked += cycles; }
    void Reset(bool hard) override { resets += hard ? 10 : 1; }
    uint8_t GetLines(uint8_t atnReleased) override {
        lastAtn = atnReleased;
        return pulls;
    }
    void SetLines(uint8_t lines) override { seen.push_back(lines); }
    int32_t TakeEvent() override {
        if (events.empty()) return -1;
        const int32_t e = events.front();
        events.erase(events.begin());
        return e;
    }
    void SaveState(CPU::ISStream* s) override { s->WriteU32(0xC0DE0000u | number); }
    void LoadState(CPU::ISStream* s) override {
        uint32_t v = 0;
        s->ReadU32(&v);
        if ((v & 0xFFFF0000u) != 0xC0DE0000u) s->MarkFailed();
        number = v & 0xFFFF;
    }

    uint32_t number;
    uint32_t type;
    bool idle = false;
    uint8_t pulls = 0x1F;
    uint8_t lastAtn = 0xFF;
    uint64_t clocked = 0;
    int resets = 0;
    std::vector<uint8_t> seen;
    std::vector<int32_t> events;
    int* released = nullptr;
    bool busy = false;
    uint32_t status = 0;
    int32_t fast = -1;
    int32_t protection = -1;
    bool acceptsSettings = true;
    int medium = 0;
};

// Kinds 1-3 become fake drives while a test holds one of these; the other kinds are the
// machine's own.
class THookedFactory {
public:
    THookedFactory() {
        made.clear();
        releases = 0;
        CPU::SetSerialDeviceHook(&Make);
    }
    ~THookedFactory() { CPU::SetSerialDeviceHook(nullptr); }
    THookedFactory(const THookedFactory&) = delete;
    THookedFactory& operator=(const THookedFactory&) = delete;
    static CPU::ISerial* Make(uint32_t kind, uint32_t number) {
        if (kind < 1 || kind > 3) return nullptr;
        auto* d = new TFakeSerial(number, kind);
        d->released = &releases;
        made.push_back(d);
        return d;
    }
    static inline std::vector<TFakeSerial*> made;
    static inline int releases = 0;
};

class TFakeUserPort : public CPU::IUserPort {
public:
    uint16_t GetUserPort() override { return drive; }
    void SetUserPort(uint32_t word, uint32_t second) override {
        words.push_back(word);
        seconds.push_back(second);
    }
    uint16_t drive = 0xFFFF;
    std::vector<uint32_t> words;
    std::vector<uint32_t> seconds;
};

class TFakeTape : public CPU::ITape {
public:
    ~TFakeTape() override {
        if (deleted) *deleted = true;
    }
    int32_t Clock(uint32_t cycles, uint8_t port, uint8_t* portIn) override {
        lastPort = port;
        cycleCount += cycles;
        *portIn = keyDown ? uint8_t(*portIn & ~0x10) : uint8_t(*portIn | 0x10);
        const int32_t p = pulse;
        pulse = -1;
        return p;
    }
    void Rewind() override { ++rewinds; }
    void SaveState(CPU::ISStream* s) override { s->WriteU32(0x7A9E); }
    void LoadState(CPU::ISStream* s) override {
        uint32_t v = 0;
        s->ReadU32(&v);
        if (v != 0x7A9E) s->MarkFailed();
    }
    int32_t pulse = -1;
    bool keyDown = false;
    uint8_t lastPort = 0;
    uint64_t cycleCount = 0;
    int rewinds = 0;
    bool* deleted = nullptr;
};

// The host joystick chain: fixed lines and paddles per source.
class TFakeJoystick : public CPU::IJoystick {
public:
    uint8_t Read(uint32_t source, uint8_t* a, uint8_t* b) override {
        reads.push_back(source);
        if (source >= 16) return kIdle;
        if (paddleA[source] != 0xFF) *a = paddleA[source];
        if (paddleB[source] != 0xFF) *b = paddleB[source];
        return lines[source];
    }
    void Reset() override { ++resets; }
    uint8_t lines[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t paddleA[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t paddleB[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint32_t> reads;
    int resets = 0;
};

} // namespace cia_test
