#pragma once

// The serial-bus devices of plugins. A plugin takes part in the bus at line level (it
// exports OBR_GetSerialPort and OBR_SetSerialPort: its CPU::TPlugin is the device), at
// channel level (it exports any of the four OBR_Serial* channel entry points: the host
// runs the bus protocol in a CPU::TPluginSerial and turns channel events into those
// calls), or both (a CPU::TPluginBridge holds the two). The device sits on the plugin
// bus of CPU::TPluginContainer.

#include <cstdint>

#include "machine/cia/serial_bridge.h"
#include "media/serial/cbm_channels.h"

namespace CPU {

class TPlugin;

// A channel-level plugin device: the channel layer on its own device thread, announcing
// channels to the plugin and moving their bytes. A channel goes closed -> pending (OPEN,
// or a secondary address on a closed channel) -> announced (its first TALK or LISTEN, or
// at once when it has a name) -> closed.
class TPluginSerial : public CBMChannels {
public:
    // One TALK pulls the whole answer in pieces of this size.
    static constexpr uint32_t kPiece = 16384;
    // A plugin that never says "last" would be asked for ever: an answer ends here (a
    // Commodore 64 takes hours to read so much over the bus).
    static constexpr uint32_t kMaxAnswer = 16u << 20;

    // The device thread starts; plugin is not owned.
    TPluginSerial(TPlugin* plugin, uint8_t deviceNumber);
    ~TPluginSerial() override;

    uint32_t GetType() override { return kTypePlugin; }
    // The channel layer's reset, and no channel pending or announced.
    void Reset(bool hard) override;
    // A plugin device's block (u8 1, u32 0), and the reader that steps over one.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    // Whole channels without the bus (emulation thread).
    bool ReadChannelData(uint32_t channel, const char* name, uint8_t* destination,
                         uint32_t* size) override;
    bool WriteChannelData(uint32_t channel, const char* name, const uint8_t* data,
                          uint32_t size) override;

    uint32_t PendingMask() const { return pending_; }
    uint32_t AnnouncedMask() const { return announced_; }

protected:
    void OnTalk(uint32_t channel) override;
    void OnListen(uint32_t channel) override;
    void OnListenClose(uint32_t channel) override;
    void OnData(uint32_t channel, bool end) override;
    void OnDataNoChannel(TBuffer& bytes, bool end) override;
    void OnOpen(uint32_t channel) override;
    void OnClose(uint32_t channel) override;

private:
    static uint32_t Bit(uint32_t channel) { return 1u << (channel % kChannels); }
    void Announce(uint32_t channel, bool talk);

    TPlugin* plugin_;
    uint32_t pending_ = 0;   // opened on the bus, not yet announced
    uint32_t announced_ = 0; // open towards the plugin
};

// A plugin with both parts: a hub of its channel device (under the plugin's number, the
// current device) and its line face (under 12).
class TPluginBridge : public CSerialBridge {
public:
    static constexpr uint8_t kLineFaceNumber = 12;

    explicit TPluginBridge(TPlugin* plugin) : CSerialBridge(kTypePlugin), plugin_(plugin) {}
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;
    TPlugin* Plugin() const { return plugin_; }

private:
    TPlugin* plugin_;
};

} // namespace CPU
