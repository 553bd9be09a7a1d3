// The plugins' serial devices: the channel-level device that runs the bus protocol for a
// plugin, the hub of a plugin with both parts, and which of them a plugin gets.

#include "frontend/plugins/plugin_serial.h"

#include <cstring>

#include "frontend/plugins/plugin.h"

namespace CPU {

// ---- TPluginSerial -----------------------------------------------------------------------

TPluginSerial::TPluginSerial(TPlugin* plugin, uint8_t deviceNumber)
    : CBMChannels(deviceNumber), plugin_(plugin) {}

TPluginSerial::~TPluginSerial() {
    // The hooks use this class's members: no hook may run while they go.
    StopDevice();
}

void TPluginSerial::Reset(bool hard) {
    CBMChannels::Reset(hard);
    pending_ = announced_ = 0;
}

void TPluginSerial::LoadState(ISStream* stream) {
    TPluginDummy::SkipPluginBlock(stream);
}

void TPluginSerial::SaveState(ISStream* stream) {
    TPluginDummy::WritePluginBlock(stream);
}

void TPluginSerial::Announce(uint32_t channel, bool talk) {
    CBMChannel& record = Channel(channel);
    const uint32_t bit = Bit(channel);
    const bool waiting = (pending_ & bit) && !(announced_ & bit);
    if (record.name.IsEmpty() && !waiting) return;
    plugin_->OpenChannel(channel, record.name.ConstData(), record.name.Size(), talk);
    pending_ &= ~bit;
    announced_ |= bit;
    record.name.SetSize(0);
}

void TPluginSerial::OnOpen(uint32_t channel) {
    pending_ |= Bit(channel);
}

void TPluginSerial::OnTalk(uint32_t channel) {
    CBMChannel& record = Channel(channel);
    // The answer is pulled anew at every TALK; the channel layer keeps its position in it.
    record.talkData.SetSize(0);
    Announce(channel, true);
    if (!plugin_->HasRequestData()) return;
    uint32_t filled = 0;
    while (filled + kPiece <= kMaxAnswer) {
        record.talkData.SetSize(filled + kPiece);
        int32_t last = 1;
        const uint32_t got =
            plugin_->RequestData(channel, record.talkData.PtrAt(filled), kPiece, &last);
        filled += got;
        if (got == 0 || last != 0) break;
    }
    record.talkData.SetSize(filled);
}

void TPluginSerial::OnListen(uint32_t channel) {
    Announce(channel, false);
}

void TPluginSerial::OnData(uint32_t channel, bool end) {
    CBMChannel& record = Channel(channel);
    if (!record.listenData.IsEmpty() && plugin_->HasReceiveData())
        plugin_->ReceiveData(channel, record.listenData.ConstData(), record.listenData.Size(), end);
    record.listenData.SetSize(0);
}

void TPluginSerial::OnListenClose(uint32_t channel) {
    OnData(channel, true);
}

void TPluginSerial::OnDataNoChannel(TBuffer& bytes, bool end) {
    // Bytes after a LISTEN without a secondary address arrive as channel 0's.
    if (!bytes.IsEmpty() && plugin_->HasReceiveData())
        plugin_->ReceiveData(0, bytes.ConstData(), bytes.Size(), end);
}

void TPluginSerial::OnClose(uint32_t channel) {
    const uint32_t bit = Bit(channel);
    if (announced_ & bit) plugin_->CloseChannel(channel);
    pending_ &= ~bit;
    announced_ &= ~bit;
}

bool TPluginSerial::ReadChannelData(uint32_t channel, const char* name, uint8_t* destination,
                                    uint32_t* size) {
    if (!size) return false;
    if (channel >= kChannels) {
        *size = 0;
        return false;
    }
    const uint32_t nameLength = name ? uint32_t(std::strlen(name)) : 0;
    plugin_->OpenChannel(channel, reinterpret_cast<const uint8_t*>(name), nameLength, true);
    uint32_t offset = 0;
    if (plugin_->HasRequestData()) {
        for (;;) {
            // Room for a whole piece or none: the size then says what the next piece needs.
            if (!destination || uint64_t(offset) + kPiece > *size) {
                *size = offset + kPiece;
                offset = 0;
                break;
            }
            int32_t last = 1;
            const uint32_t got = plugin_->RequestData(channel, destination + offset, kPiece, &last);
            offset += got;
            if (got == 0 || last != 0) break;
        }
    }
    plugin_->CloseChannel(channel);
    if (offset == 0) return false;
    *size = offset;
    return true;
}

bool TPluginSerial::WriteChannelData(uint32_t channel, const char* name, const uint8_t* data,
                                     uint32_t size) {
    if (channel >= kChannels || (size > 0 && !data)) return false;
    const uint32_t nameLength = name ? uint32_t(std::strlen(name)) : 0;
    plugin_->OpenChannel(channel, reinterpret_cast<const uint8_t*>(name), nameLength, false);
    const bool taken = plugin_->ReceiveData(channel, data, size, true);
    plugin_->CloseChannel(channel);
    return taken;
}

// ---- TPluginBridge ---------------------------------------------------------------------------

void TPluginBridge::LoadState(ISStream* stream) {
    TPluginDummy::SkipPluginBlock(stream);
}

void TPluginBridge::SaveState(ISStream* stream) {
    TPluginDummy::WritePluginBlock(stream);
}

// ---- which device a plugin gets ----------------------------------------------------------------

ISerial* TPlugin::CreateSerialDevice(uint8_t number) {
    const bool lines = entries_.getSerialPort && entries_.setSerialPort;
    const bool channels = entries_.serialOpenChannel || entries_.serialCloseChannel ||
                          entries_.serialRecvData || entries_.serialRequestData;
    if (lines && !channels) return this;
    if (channels && !lines) return new TPluginSerial(this, number);
    if (!channels) return nullptr;
    auto* bridge = new TPluginBridge(this);
    bridge->AttachDevice(this, TPluginBridge::kLineFaceNumber);
    // Attached last: the channel device is the hub's current one.
    bridge->AttachDevice(new TPluginSerial(this, number), number);
    return bridge;
}

} // namespace CPU
