#pragma once

// A scripted computer side of the serial bus: it plays the CIA pair (every $DD00 access
// hands the device the wired AND of both sides' outputs, every step clocks it and sends
// the lines unless the device is idle) and, on top, the KERNAL's serial routines with the
// KERNAL's handshakes and timings: ATN with its 1 ms wait for the devices, bytes sent with
// and without EOI, the talk-attention turnaround, bytes received with EOI detection, and
// the two fast-loading traps that take bytes whole.
//
// Every wait has a limit in cycles, so a device that does not answer fails a test instead
// of hanging it.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "machine/interfaces/serial.h"

namespace serial_test {

class TBusHost {
public:
    // Cycles per processor step while the host runs or polls.
    static constexpr uint32_t kStepCycles = 3;
    // Limit of a wait that a device answers within a few hundred cycles.
    static constexpr uint32_t kAnswerLimit = 20000;
    // The KERNAL's TakeEvent traps retry this often before they give up.
    static constexpr uint32_t kTrapRetries = 100000;

    // A byte received: the value, or -1 when the talker did not send one.
    struct tByte {
        int32_t value = -1;
        bool eoi = false;
    };

    explicit TBusHost(CPU::ISerial& device) : device_(&device) {}

    // Port A: the computer's outputs (1 released). Each call is a $DD00 write.
    void Pull(uint8_t lines);
    void Release(uint8_t lines);
    // A $DD00 read: the wired AND of both sides.
    uint8_t Bus();
    uint8_t Outputs() const { return out_; }
    // Processor steps of kStepCycles.
    void Run(uint32_t cycles);
    // Polls the bus until the line has the level (released or pulled); false after limit
    // cycles.
    bool WaitFor(uint8_t line, bool released, uint32_t limit = kAnswerLimit);
    uint64_t Now() const { return now_; }
    // Changes of the bus's CLK line seen so far: eight pairs per byte clocked bit by bit.
    uint32_t ClkEdges() const { return clkEdges_; }

    // ATN with the bytes under it (LISTEN, TALK, secondary addresses, OPEN, CLOSE,
    // UNLISTEN, UNTALK). ATN stays pulled afterwards. False when no device answered.
    bool SendUnderAtn(std::initializer_list<uint8_t> bytes);
    // Ends ATN after LISTEN or an UNLISTEN/UNTALK.
    void ReleaseAtn();
    // Ends ATN after TALK: the computer becomes the listener; false when no device takes
    // CLK.
    bool TurnAround();
    // One byte to the listening device; eoi holds CLK released until the device
    // acknowledges the last byte. False when the device did not take it.
    bool SendByte(uint8_t byte, bool eoi);
    // Data bytes, EOI on the last.
    bool SendBytes(const std::vector<uint8_t>& bytes);
    // One byte from the talking device, by the lines.
    tByte ReceiveByte();
    // One byte in fast mode 1: handshakes on the lines, the byte from TakeEvent.
    tByte ReceiveByteCompatible();
    // One byte in fast mode 2: TakeEvent alone (bit 16 marks the last).
    tByte ReceiveByteSuperFast();
    // Bytes until EOI or until count bytes came (fast mode 0, 1 or 2).
    std::vector<uint8_t> ReceiveBytes(uint32_t count, uint32_t mode, bool* eoi = nullptr);

    // TALK and the secondary address, then the turnaround: the device talks.
    bool StartTalk(uint8_t device, uint8_t channel);
    // Whole KERNAL sequences: OPEN name on a channel; LISTEN and data; TALK and read.
    bool Open(uint8_t device, uint8_t channel, const std::vector<uint8_t>& name);
    bool Close(uint8_t device, uint8_t channel);
    bool Print(uint8_t device, uint8_t channel, const std::vector<uint8_t>& data);
    std::vector<uint8_t> Read(uint8_t device, uint8_t channel, uint32_t count, uint32_t mode,
                              bool* eoi = nullptr);

private:
    void Refresh();
    // LISTEN, the secondary address, the data, UNLISTEN.
    bool ListenSequence(uint8_t device, uint8_t secondary, const std::vector<uint8_t>& data);
    // The listener's handshake up to the first bit, EOI included; false when the talker
    // does not go on.
    bool AwaitByte(tByte* got);

    CPU::ISerial* device_;
    uint8_t out_ = CPU::ISerial::kIdleBus;
    uint8_t bus_ = CPU::ISerial::kIdleBus;
    uint64_t now_ = 0;
    uint32_t clkEdges_ = 0;
};

} // namespace serial_test
