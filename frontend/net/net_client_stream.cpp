// Host streaming: the game host sends its frames, its sound-chip writes and now and then
// the sound registers; the other players show the frames, replay the writes and clock only
// their CIA pair and sound chip. And the input records of both modes: keys, joystick ports
// and commands travel through the server and act when its copy comes back.

#include <algorithm>
#include <cstring>

#include "frontend/net/net_client.h"
#include "machine/board/board.h"
#include "machine/sid/sid.h"
#include "machine/vic/vic.h"

namespace OmbrelNET {

namespace {

// The frame divisor at which every shown frame is streamed (25 of the 50 frames).
constexpr int32_t kStreamedDivisor = 2;

uint8_t PartCount(uint32_t bytes, uint32_t partSize) {
    return uint8_t((bytes + partSize - 1) / partSize);
}

} // namespace

// ---- who runs the machine -----------------------------------------------------------

void CNetClient::Sleep(uint32_t ms) {
    // Only the streaming host paces its machine to real time; everyone else waits in the
    // socket poll of Run.
    if (IsStreaming() && IsHost() && machine_) machine_->Sleep(ms);
}

bool CNetClient::FrameTick() {
    if (IsStreaming() && IsHost()) {
        bool send = true;
        // At 50 shown frames per second only every second one goes out.
        if (screen_->FrameDivisor() != kStreamedDivisor) send = (frameCounter_++ & 1) != 0;
        if (send) SendFrame();
    }
    // A streaming player that is not the host shows only the frames it receives.
    if ((!IsStreaming() || IsHost()) && page_) page_->FrameTick();
    return true;
}

// ---- the host's side ----------------------------------------------------------------

void CNetClient::SendFrame() {
    uint32_t* frame = screen_->FrameBuffer();
    if (!frame) return;
    // The frame, not the overlay: the others keep seeing the game while the host is in a
    // menu.
    if (!codec_.Encode(frame, CPU::CVic::kWidth, CPU::CVic::kFrameHeight)) return;
    const TBuffer& encoded = codec_.Output();
    const uint32_t n = encoded.Size();
    // The part count is one byte: a frame that needs more parts cannot be put together
    // again, so it is left out (the next key frame brings the picture back).
    if (n == 0 || n > kMaxFrameBytes) return;
    const uint8_t count = PartCount(n, netmsg::kFramePartSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = i * netmsg::kFramePartSize;
        const uint32_t used = std::min<uint32_t>(netmsg::kFramePartSize, n - offset);
        uint8_t part[kNetMaxMessageSize] = {kMsgFramePart};
        std::memcpy(part + netmsg::kFrameData, encoded.ConstData() + offset, used);
        part[netmsg::kFrameIndex] = uint8_t(i);
        part[netmsg::kFrameCount] = count;
        NetPut16(part, netmsg::kFrameUsed, uint16_t(used));
        QueueMessage(part);
    }
}

void CNetClient::SendSoundLog(uint32_t ms) {
    if (!sound_) return;
    // The register's low byte and the value of every write; the cycle stamps stay home.
    uint8_t pairs[2 * CPU::TSidWriteQueue::kCapacity];
    uint32_t n = 0;
    {
        CPU::TSidWriteQueue& log = sound_->NetLog();
        TLock lock(log.Lock());
        const uint32_t count = std::min(log.Count(), CPU::TSidWriteQueue::kCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            pairs[n++] = uint8_t(log.Register(i));
            pairs[n++] = log.Value(i);
        }
        log.Clear();
    }
    // Every slice sends at least one part: it is also the other players' clock.
    const uint8_t count = n == 0 ? 1 : PartCount(n, netmsg::kSoundPartSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = i * netmsg::kSoundPartSize;
        const uint32_t used = std::min<uint32_t>(netmsg::kSoundPartSize, n - offset);
        uint8_t part[kNetMaxMessageSize] = {kMsgSoundPart};
        std::memcpy(part + netmsg::kSoundData, pairs + offset, used);
        part[netmsg::kSoundIndex] = uint8_t(i);
        part[netmsg::kSoundCount] = count;
        part[netmsg::kSoundSlice] = uint8_t(ms);
        NetPut16(part, netmsg::kSoundUsed, uint16_t(used));
        QueueMessage(part);
    }
}

void CNetClient::SendSoundState() {
    if (!machine_) return;
    uint8_t state[kNetMaxMessageSize] = {kMsgMachineState};
    state[netmsg::kMachineCounter] = hostEpoch_;
    int32_t joystick = 0;
    machine_->GetSetting("joy_main", &joystick, nullptr);
    state[netmsg::kMachineJoy] = uint8_t(joystick);
    CPU::CMemory& memory = machine_->Memory();
    for (int i = 0; i < netmsg::kSoundRegisters; ++i)
        state[netmsg::kMachineRegisters + i] = memory.ReadByte(uint16_t(kSidBase + i));
    QueueMessage(state);
}

// ---- the other players' side --------------------------------------------------------

void CNetClient::OnFramePart(const uint8_t* record) {
    if (!IsStreaming() || IsHost()) return;
    // The packet layer has checked index < count and the bytes used.
    const uint8_t index = record[netmsg::kFrameIndex];
    const uint8_t count = record[netmsg::kFrameCount];
    const uint32_t used = NetGet16(record, netmsg::kFrameUsed);
    if (index == 0) frameParts_ = TBuffer();
    // Parts without a first one could pile up without end.
    if (frameParts_.Size() + used > kMaxFrameBytes) {
        frameParts_ = TBuffer();
        return;
    }
    frameParts_.AppendBytes(record + netmsg::kFrameData, used);
    if (index + 1 != count) return;
    uint32_t* frame = screen_->FrameBuffer();
    if (!frame) return;
    // A frame that does not decode (a lost part, a bare unchanged-frame header) leaves
    // the picture as it was; it is still presented.
    codec_.Decode(frameParts_, frame);
    frameParts_ = TBuffer();
    if (machine_) machine_->FrameDone();
}

void CNetClient::OnSoundPart(const uint8_t* record) {
    if (!IsStreaming() || IsHost() || !machine_ || !sound_) return;
    // The packet layer has checked index < count, an even length of at most 50 and every
    // register below 32.
    const uint8_t index = record[netmsg::kSoundIndex];
    const uint8_t count = record[netmsg::kSoundCount];
    const uint32_t used = NetGet16(record, netmsg::kSoundUsed);
    if (index == 0) soundLog_ = TBuffer();
    if (soundLog_.Size() + used > kMaxSoundBytes) {
        soundLog_ = TBuffer();
        return;
    }
    soundLog_.AppendBytes(record + netmsg::kSoundData, used);
    if (index + 1 != count) return;
    {
        CPU::TSidWriteQueue& log = sound_->NetLog();
        TLock lock(log.Lock());
        log.Clear();
        const uint8_t* pairs = soundLog_.ConstData();
        for (uint32_t i = 0; i + 1 < soundLog_.Size(); i += 2)
            log.PushUnlocked(uint16_t(kSidBase + int8_t(pairs[i])), pairs[i + 1]);
        log.ApplyToMemory(sound_);
    }
    soundLog_ = TBuffer();
    // The host's slice length is this player's clock: CIAs and SID only.
    machine_->RunChipsOnly(record[netmsg::kSoundSlice]);
}

void CNetClient::OnSoundState(const uint8_t* record) {
    if (!IsStreaming() || IsHost() || !machine_) return;
    // A record of the epoch already applied changes nothing.
    if (record[netmsg::kMachineCounter] == hostEpoch_) return;
    hostEpoch_ = record[netmsg::kMachineCounter];
    machine_->SetSetting("joy_main", record[netmsg::kMachineJoy]);
    CPU::CMemory& memory = machine_->Memory();
    for (int i = 0; i < netmsg::kSoundRegisters; ++i)
        memory.WriteByte(uint16_t(kSidBase + i), record[netmsg::kMachineRegisters + i]);
}

// ---- input --------------------------------------------------------------------------

void CNetClient::Key(uint32_t row, uint32_t column, bool pressed) {
    uint8_t key[kNetMaxMessageSize] = {kMsgKey};
    key[netmsg::kKeyEvent] = NetKeyEvent(int(row), int(column), pressed);
    QueueMessage(key);
}

void CNetClient::PortBits(uint32_t port, uint8_t bits) {
    if (port > 1 || bits == lastPortBits_[port]) return;
    lastPortBits_[port] = bits;
    uint8_t record[kNetMaxMessageSize] = {kMsgPort};
    record[netmsg::kPortBits] = bits;
    record[netmsg::kPortIndex] = uint8_t(port);
    QueueMessage(record);
}

void CNetClient::Result(int32_t code) {
    uint8_t command[kNetMaxMessageSize] = {kMsgCommand};
    NetSetCommandId(command, uint32_t(code));
    QueueMessage(command);
}

void CNetClient::OnKeyRecord(const uint8_t* record) {
    const uint8_t event = record[netmsg::kKeyEvent];
    const uint32_t row = event >> 5;
    const uint32_t column = (event >> 2) & 7;
    const bool pressed = (event & 1) != 0;
    ForEachSink([&](CPU::INetEvent* sink) { sink->Key(row, column, pressed); });
}

void CNetClient::OnPortRecord(const uint8_t* record) {
    ForEachSink([&](CPU::INetEvent* sink) {
        sink->PortBits(0, record[1]);
        sink->PortBits(1, record[2]);
    });
}

void CNetClient::OnCommandRecord(const uint8_t* record) {
    const uint32_t id = NetCommandId(record);
    // A streaming player that is not the host has no machine state of its own to save or
    // load.
    if (IsStreaming() && !IsHost() && (id == kCommandQuickLoad || id == kCommandQuickSave)) return;
    ForEachSink([&](CPU::INetEvent* sink) { sink->Result(int32_t(id)); });
}

} // namespace OmbrelNET
