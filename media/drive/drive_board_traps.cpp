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

// The computer calls the bus to attention while a byte still waits for it (UNTALK after
// the last byte it wanted): the byte is dropped and the DOS's own ATN check runs. The
// channel loses nothing: in Compatible mode the DOS has gone on past a byte that the
// computer acknowledged, and in Super Fast mode a byte not yet taken is still in its
// channel.
bool C1541Board::GiveWayToAtn() {
    if (vias_.pendingFastByte == -1 || !(vias_.Via(CMOS6522::kVia1).pinsB & CMOS6522::kBusAtnIn))
        return false;
    vias_.DropFastByte();
    return true;
}

int32_t C1541Board::ChannelByte(CProcessor& cpu, bool markEoi) {
    const uint8_t channel = Peek(cpu, TAddressing::Zp, kZpChannel);
    cpu.SetX(channel);
    int32_t value = Peek(cpu, TAddressing::Abs, uint16_t(kChannelByte + channel));
    if (markEoi &&
        !(Peek(cpu, TAddressing::Zp, uint8_t(kZpChannelStatus + channel)) & kStatusMoreBytes))
        value |= kFastEoi;
    return value;
}

void C1541Board::ByteSent(CProcessor& cpu) {
    const uint8_t channel = Peek(cpu, TAddressing::Zp, kZpChannel);
    cpu.SetX(channel);
    Poke(cpu, TAddressing::Abs, uint16_t(kChannelByte + channel), 0);
    Poke(cpu, TAddressing::Zp, kZpBitCount, 0);
}

void C1541Board::TrapSendByte(CProcessor& cpu, const TInstruction&, tContext& context) {
    context.extra += kSendTrapCycles;
    vias_.fastLoadingActive = true;
    if (GiveWayToAtn()) {
        cpu.SetPc(kAtnCheckBeforeBits);
        return;
    }
    // While the computer has not taken the last byte the drive waits here.
    if (vias_.pendingFastByte != -1) {
        cpu.SetPc(kSendBitLoop);
        return;
    }
    vias_.pendingFastByte = ChannelByte(cpu, false);
    ByteSent(cpu);
    cpu.SetPc(kAfterBitLoop);
}

// Past the handshake the DOS fetches the channel's next byte at once: it goes on only
// once the computer has taken this one, so that a byte the computer leaves (reading a
// file byte by byte, it asks for one and ends the talk) is still the next one sent.
void C1541Board::TrapSendByteFast(CProcessor& cpu, const TInstruction&, tContext& context) {
    context.extra += kSendTrapCycles;
    vias_.fastLoadingActive = true;
    if (GiveWayToAtn()) {
        cpu.SetPc(kAtnCheckBeforeByte);
        return;
    }
    if (vias_.pendingFastByte == -1 && vias_.fastByteHanded) {
        vias_.fastByteHanded = false;
        ByteSent(cpu);
        cpu.SetPc(kAfterHandshake);
        return;
    }
    if (vias_.pendingFastByte == -1) {
        vias_.pendingFastByte = ChannelByte(cpu, true);
        vias_.fastByteHanded = true;
    }
    cpu.SetPc(kSendByteStart);
}

} // namespace CPU
