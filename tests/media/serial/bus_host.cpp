#include "tests/media/serial/bus_host.h"

namespace serial_test {

namespace {

using CPU::ISerial;
constexpr uint8_t kAtn = ISerial::kLineAtn;
constexpr uint8_t kClk = ISerial::kLineClk;
constexpr uint8_t kData = ISerial::kLineData;

// The KERNAL's timings in cycles (about 1 us each), from the serial bus's timing table.
constexpr uint32_t kAtnResponse = 1000; // devices acknowledge ATN within 1 ms
constexpr uint32_t kBitSetup = 20;      // talker: DATA set before CLK is released
constexpr uint32_t kBitValid = 26;      // talker: CLK released, the bit is valid
constexpr uint32_t kFrameAck = 1000;    // listener: acknowledges a byte within 1 ms
constexpr uint32_t kFrameToRelease = 20;
constexpr uint32_t kEoiTimeout = 256; // listener: CLK still released: EOI
constexpr uint32_t kEoiAckPulse = 60; // listener: DATA pulled to acknowledge EOI
constexpr uint32_t kBitWait = 1000;
constexpr uint32_t kTrapStep = 4;    // one run of a TakeEvent trap
constexpr uint32_t kByteReturn = 40; // ACPTR returns, the caller stores the byte

constexpr uint8_t kUnlisten = 0x3F;
constexpr uint8_t kUntalk = 0x5F;

} // namespace

void TBusHost::Refresh() {
    // As the CIA pair's port A: the device's lines, the computer's pulls, the AND to all.
    const uint8_t lines = device_->GetLines((out_ & kAtn) ? 1 : 0);
    const uint8_t bus = uint8_t(lines & out_);
    if ((bus ^ bus_) & kClk) ++clkEdges_;
    bus_ = bus;
    device_->SetLines(bus_);
}

void TBusHost::Pull(uint8_t lines) {
    out_ = uint8_t(out_ & ~lines);
    Refresh();
}

void TBusHost::Release(uint8_t lines) {
    out_ = uint8_t(out_ | lines);
    Refresh();
}

uint8_t TBusHost::Bus() {
    Refresh();
    return bus_;
}

void TBusHost::Run(uint32_t cycles) {
    for (uint32_t done = 0; done < cycles; done += kStepCycles) {
        const uint32_t step = cycles - done < kStepCycles ? cycles - done : kStepCycles;
        if (!device_->IsIdle()) Refresh();
        device_->Clock(step);
        now_ += step;
    }
}

bool TBusHost::WaitFor(uint8_t line, bool released, uint32_t limit) {
    for (uint32_t waited = 0;; waited += kStepCycles) {
        if (((Bus() & line) != 0) == released) return true;
        if (waited >= limit) return false;
        Run(kStepCycles);
    }
}

bool TBusHost::SendUnderAtn(std::initializer_list<uint8_t> bytes) {
    Pull(kAtn | kClk);
    Release(kData);
    Run(kAtnResponse);
    for (uint8_t byte : bytes)
        if (!SendByte(byte, false)) return false;
    return true;
}

void TBusHost::ReleaseAtn() {
    Run(kFrameToRelease);
    Release(kAtn);
}

bool TBusHost::TurnAround() {
    // The computer holds DATA (listener busy), lets go of ATN and CLK and waits for the
    // device to take CLK.
    Pull(kData);
    Run(kStepCycles);
    Release(kAtn);
    Run(kStepCycles);
    Release(kClk);
    return WaitFor(kClk, false);
}

bool TBusHost::SendByte(uint8_t byte, bool eoi) {
    Release(kData);
    if (Bus() & kData) return false; // nobody holds DATA: device not present
    Release(kClk);                   // ready to send
    if (!WaitFor(kData, true)) return false;
    if (eoi) {
        // Keep CLK released: the listener times out, acknowledges with a DATA pulse.
        if (!WaitFor(kData, false) || !WaitFor(kData, true)) return false;
    }
    Pull(kClk);
    for (uint32_t i = 0; i < 8; ++i) {
        if (byte & (1u << i))
            Release(kData);
        else
            Pull(kData);
        Run(kBitSetup);
        Release(kClk);
        Run(kBitValid);
        Pull(kClk);
        Release(kData);
    }
    if (!WaitFor(kData, false, kFrameAck)) return false;
    Run(kFrameToRelease);
    return true;
}

bool TBusHost::SendBytes(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!SendByte(bytes[i], i + 1 == bytes.size())) return false;
    return true;
}

bool TBusHost::AwaitByte(tByte* got) {
    if (!WaitFor(kClk, true)) return false; // the talker is ready to send
    Release(kData);                         // ready for data
    if (!WaitFor(kClk, false, kEoiTimeout)) {
        got->eoi = true;
        Pull(kData);
        Run(kEoiAckPulse);
        Release(kData);
        if (!WaitFor(kClk, false, kEoiTimeout)) return false;
    }
    return true;
}

TBusHost::tByte TBusHost::ReceiveByte() {
    tByte got;
    if (!AwaitByte(&got)) return got;
    uint8_t bits = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!WaitFor(kClk, true, kBitWait)) return got;
        if (Bus() & kData) bits |= uint8_t(1u << i);
        if (!WaitFor(kClk, false, kBitWait)) return got;
    }
    Pull(kData); // frame acknowledge
    got.value = bits;
    Run(kByteReturn);
    return got;
}

TBusHost::tByte TBusHost::ReceiveByteCompatible() {
    tByte got;
    if (!AwaitByte(&got)) return got;
    // The bit loop's trap: the byte whole, or the loop runs again.
    for (uint32_t i = 0; i < kTrapRetries; ++i) {
        const int32_t event = device_->TakeEvent();
        if (event != -1) {
            Pull(kData);
            got.value = event & 0xFF;
            Run(kByteReturn);
            return got;
        }
        Run(kTrapStep);
    }
    return got;
}

TBusHost::tByte TBusHost::ReceiveByteSuperFast() {
    tByte got;
    for (uint32_t i = 0; i < kTrapRetries; ++i) {
        const int32_t event = device_->TakeEvent();
        if (event != -1) {
            got.value = event & 0xFF;
            got.eoi = (event & 0x10000) != 0;
            return got;
        }
        Run(kTrapStep);
    }
    return got;
}

std::vector<uint8_t> TBusHost::ReceiveBytes(uint32_t count, uint32_t mode, bool* eoi) {
    std::vector<uint8_t> bytes;
    if (eoi) *eoi = false;
    while (bytes.size() < count) {
        const tByte got = mode == 2   ? ReceiveByteSuperFast()
                          : mode == 1 ? ReceiveByteCompatible()
                                      : ReceiveByte();
        if (got.value < 0) break;
        bytes.push_back(uint8_t(got.value));
        if (got.eoi) {
            if (eoi) *eoi = true;
            break;
        }
    }
    return bytes;
}

bool TBusHost::StartTalk(uint8_t device, uint8_t channel) {
    return SendUnderAtn({uint8_t(0x40 | device), uint8_t(0x60 | channel)}) && TurnAround();
}

bool TBusHost::ListenSequence(uint8_t device, uint8_t secondary, const std::vector<uint8_t>& data) {
    if (!SendUnderAtn({uint8_t(0x20 | device), secondary})) return false;
    ReleaseAtn();
    if (!data.empty() && !SendBytes(data)) return false;
    if (!SendUnderAtn({kUnlisten})) return false;
    ReleaseAtn();
    Release(kClk | kData);
    return true;
}

bool TBusHost::Open(uint8_t device, uint8_t channel, const std::vector<uint8_t>& name) {
    return ListenSequence(device, uint8_t(0xF0 | channel), name);
}

bool TBusHost::Close(uint8_t device, uint8_t channel) {
    return ListenSequence(device, uint8_t(0xE0 | channel), {});
}

bool TBusHost::Print(uint8_t device, uint8_t channel, const std::vector<uint8_t>& data) {
    return ListenSequence(device, uint8_t(0x60 | channel), data);
}

std::vector<uint8_t> TBusHost::Read(uint8_t device, uint8_t channel, uint32_t count, uint32_t mode,
                                    bool* eoi) {
    if (eoi) *eoi = false;
    if (!StartTalk(device, channel)) return {};
    std::vector<uint8_t> bytes = ReceiveBytes(count, mode, eoi);
    SendUnderAtn({kUntalk});
    ReleaseAtn();
    Release(kClk | kData);
    return bytes;
}

} // namespace serial_test
