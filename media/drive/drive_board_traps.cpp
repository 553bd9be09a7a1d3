// Traps of the drive's processor in the built-in DOS: the idle loop that lets the drive
// sleep, and the byte-send routine whose bytes the computer takes whole.

#include "media/drive/drive_board.h"

namespace CPU {

namespace {

constexpr uint16_t kIdleLoopTop = 0xEBFF; // where the idle loop's JMP goes
constexpr uint16_t kAfterCli = 0xEBE8;
constexpr uint32_t kJmpCycles = 3;
constexpr uint32_t kCliCycles = 2;
constexpr uint32_t kSendTrapCycles = 4;

constexpr uint16_t kSendBitLoop = 0xE95C;
constexpr uint16_t kAfterBitLoop = 0xE987; // the acknowledge after the eight bits
constexpr uint16_t kSendByteStart = 0xE919;
constexpr uint16_t kAfterHandshake = 0xE991; // past the whole handshake of the byte
// The DOS's own ATN checks (JSR $EA59) just before each trap: from there an asserted ATN
// leads into its ATN service.
constexpr uint16_t kAtnCheckBeforeByte = 0xE916;
constexpr uint16_t kAtnCheckBeforeBits = 0xE94E;

// DOS zero page and channel tables.
constexpr uint8_t kZpChannel = 0x82; // the current channel
constexpr uint8_t kZpBitCount = 0x98;
constexpr uint16_t kChannelByte = 0x023E;  // the byte each channel sends next
constexpr uint8_t kZpChannelStatus = 0xF2; // per channel; bit 3 clear at the last byte
constexpr uint8_t kStatusMoreBytes = 0x08;

uint8_t Peek(CProcessor& cpu, uint8_t mode, uint16_t address) {
    const uint8_t operands[2] = {uint8_t(address), uint8_t(address >> 8)};
    uint8_t value = 0;
    cpu.ReadOperand(mode, operands, &value);
    return value;
}

void Poke(CProcessor& cpu, uint8_t mode, uint16_t address, uint8_t value) {
    const uint8_t operands[2] = {uint8_t(address), uint8_t(address >> 8)};
    cpu.WriteOperand(mode, operands, value);
}

} // namespace

void C1541Board::TrapIdleLoop(CProcessor& cpu, const TInstruction&, tContext& context) {
    bool justAsleep = false;
    if (idle_ >= 0 && sinceReset_ == -1 && pulse_ == -1) {
        if (++idle_ >= kIdlePasses) {
            idle_ = kIdleLoop;
            account_ = 0;
            justAsleep = true;
        }
    }
    cpu.SetPc(kIdleLoopTop);
    if (!justAsleep) context.extra += kJmpCycles;
}

void C1541Board::TrapMainLoop(CProcessor& cpu, const TInstruction&, tContext& context) {
    idle_ = 0;
    cpu.SetStatus(uint8_t(cpu.Registers().p & ~CProcessor::kFlagI));
    context.extra += kCliCycles;
    cpu.SetPc(kAfterCli);
}

bool C1541Board::GiveWayToAtn(CProcessor& cpu) {
    if (vias_.pendingFastByte == -1 || !(vias_.Via(CMOS6522::kVia1).pinsB & CMOS6522::kBusAtnIn))
        return false;
    // The computer left the byte and calls the bus to attention: the byte goes back to
    // its channel, unsent, as the DOS's own loop would have left it.
    const uint8_t channel = Peek(cpu, TAddressing::Zp, kZpChannel);
    Poke(cpu, TAddressing::Abs, uint16_t(kChannelByte + channel), uint8_t(vias_.pendingFastByte));
    vias_.pendingFastByte = -1;
    return true;
}

bool C1541Board::HandOverByte(CProcessor& cpu, bool markEoi) {
    if (vias_.pendingFastByte != -1) return false;
    const uint8_t channel = Peek(cpu, TAddressing::Zp, kZpChannel);
    cpu.SetX(channel);
    const uint16_t at = uint16_t(kChannelByte + channel);
    int32_t value = Peek(cpu, TAddressing::Abs, at);
    Poke(cpu, TAddressing::Abs, at, 0);
    if (markEoi &&
        !(Peek(cpu, TAddressing::Zp, uint8_t(kZpChannelStatus + channel)) & kStatusMoreBytes))
        value |= kFastEoi;
    vias_.pendingFastByte = value;
    Poke(cpu, TAddressing::Zp, kZpBitCount, 0);
    return true;
}

void C1541Board::TrapSendByte(CProcessor& cpu, const TInstruction&, tContext& context) {
    context.extra += kSendTrapCycles;
    vias_.fastLoadingActive = true;
    if (GiveWayToAtn(cpu)) {
        cpu.SetPc(kAtnCheckBeforeBits);
        return;
    }
    // While the computer has not taken the last byte the drive waits here.
    cpu.SetPc(HandOverByte(cpu, false) ? kAfterBitLoop : kSendBitLoop);
}

void C1541Board::TrapSendByteFast(CProcessor& cpu, const TInstruction&, tContext& context) {
    context.extra += kSendTrapCycles;
    vias_.fastLoadingActive = true;
    if (GiveWayToAtn(cpu)) {
        cpu.SetPc(kAtnCheckBeforeByte);
        return;
    }
    cpu.SetPc(HandOverByte(cpu, true) ? kAfterHandshake : kSendByteStart);
}

} // namespace CPU
