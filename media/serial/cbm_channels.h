#pragma once

// CPU::CBMChannels: the 16 channels (secondary addresses 0-15) of a Commodore serial
// device on top of the bus protocol of CBMSerial. It decodes the addressing bytes sent
// under ATN (LISTEN, TALK, UNLISTEN, UNTALK, secondary address, OPEN, CLOSE), collects
// names and data per channel, hands the device's answer back when a channel is talked,
// keeps a DOS error code per channel and formats the error channel's text. Devices (the
// DOS-level drives, the printer, plugin devices) implement the hooks.
//
// Everything but ReadChannelData and WriteChannelData runs on the device thread; those
// two run on the emulation thread while the device thread is parked, so they touch the
// records directly.

#include <cstdint>
#include <string_view>

#include "base/buffer.h"
#include "base/string.h"
#include "machine/interfaces/channel_data.h"
#include "media/serial/cbm_serial.h"

namespace CPU {

// One channel of a device.
struct CBMChannel {
    static constexpr uint32_t kStateClosed = 0;
    static constexpr uint32_t kStateName = 0xF0; // receiving the name after OPEN
    static constexpr uint32_t kStateData = 0x60; // selected by a secondary address
    static constexpr uint32_t kParameters = 4;

    TBuffer name;              // the bytes after OPEN: a file name or a command
    TBuffer talkData;          // what the device offers when the channel is talked
    TBuffer listenData;        // the bytes received after a secondary address
    uint32_t talkPosition = 0; // bytes of talkData handed to the bus
    bool open = false;
    uint32_t state = kStateClosed;
    uint32_t direction = 0; // the device's direction at the last secondary address
    // The command state of a drive's command channel.
    uint32_t commandKind = 0;
    uint32_t commandFlag = 0;
    uint32_t parameters[kParameters] = {};       // numbers of the last command
    uint32_t secondParameters[kParameters] = {}; // numbers of the last "B-P"
    uint32_t errorCode = 0;                      // the DOS error number; channel 15's is reported

    // Both clear the buffers and the state; the parameters keep their values.
    void Open();
    void Close();
};

class CBMChannels : public CBMSerial, public ISerialChannelData {
public:
    static constexpr uint32_t kChannels = 16;
    static constexpr uint32_t kCommandChannel = 15;
    static constexpr int32_t kNoChannel = -1;
    // Direction: after a LISTEN byte, after a TALK byte.
    static constexpr uint32_t kListening = 0x20;
    static constexpr uint32_t kTalking = 0x40;
    // Command text that arrives as data is taken up to this length.
    static constexpr uint32_t kMaxCommandText = 64;
    // A command is the command word and up to four numbers.
    static constexpr uint32_t kCommandTokens = 1 + CBMChannel::kParameters;
    // DOS error numbers.
    static constexpr uint32_t kErrorOk = 0;
    static constexpr uint32_t kErrorRead = 20;
    static constexpr uint32_t kErrorWriteProtect = 26;
    static constexpr uint32_t kErrorSyntax = 30;
    static constexpr uint32_t kErrorUnknownCommand = 39;
    static constexpr uint32_t kErrorNotFound = 62;

    explicit CBMChannels(uint8_t deviceNumber, const IClock* clock = nullptr);
    ~CBMChannels() override;

    // ISerial: the bus reset, then every channel closed.
    void Reset(bool hard) override;
    // kMediumReader and kMediumWriter: the ISerialChannelData face.
    void* Medium(uint32_t index) override;

    // ISerialChannelData (emulation thread). Channels above 15 are refused. A write
    // fails when channel 15 holds an error after the channel was closed.
    bool ReadChannelData(uint32_t channel, const char* name, uint8_t* destination,
                         uint32_t* size) override;
    bool WriteChannelData(uint32_t channel, const char* name, const uint8_t* data,
                          uint32_t size) override;

    // A command split at " ", ":" and ",": two delimiters in a row give an empty token,
    // the text after the last delimiter is the last token. Up to max tokens are stored;
    // the number found is returned (it may exceed max).
    static uint32_t SplitCommand(std::string_view text, std::string_view* tokens, uint32_t max);
    // The token's leading decimal number; 0 when it has none.
    static uint32_t LeadingNumber(std::string_view token);
    // The text of a DOS error number ("unknown" for one without a text of its own).
    static const char* ErrorMessage(uint32_t code);

    const CBMChannel& ChannelRecord(uint32_t channel) const {
        return channels_[channel % kChannels];
    }
    int32_t CurrentChannel() const { return current_; }

protected:
    // CBMSerial's hooks: the decoder and the talk data.
    void OnCommandBytes(TBuffer& bytes, bool underAtn, bool end) override;
    bool NextTalkByte(TBuffer& out) override;
    void PutBackUnsent(TBuffer& unsent) override;

    // The device's hooks; the base does nothing unless noted.
    // A secondary address after TALK: put what the channel says into its talk data.
    virtual void OnTalk(uint32_t channel);
    // A secondary address after LISTEN.
    virtual void OnListen(uint32_t channel);
    // The channel is being closed and was last addressed by LISTEN (before OnClose).
    virtual void OnListenClose(uint32_t channel);
    // Data bytes were appended to the channel's listen data.
    virtual void OnData(uint32_t channel, bool end);
    // Data bytes arrived while no channel is current.
    virtual void OnDataNoChannel(TBuffer& bytes, bool end);
    // Interprets the command channel; runs at UNLISTEN, UNTALK, every secondary address
    // and every CLOSE. The base knows no command: error 39, the numbers kept.
    virtual void ExecuteCommand();
    virtual void OnOpen(uint32_t channel);
    virtual void OnClose(uint32_t channel);

    CBMChannel& Channel(uint32_t channel) { return channels_[channel % kChannels]; }
    // Empty for a closed channel; the name when it has one; else the listen data of at
    // most 64 bytes, one trailing carriage return removed.
    TStringA ChannelText(const CBMChannel& record) const;
    // "%02d, %s,00,00\r" with the channel's error code and its text.
    TStringA ErrorText(const CBMChannel& record) const;
    // Splits channel 15's text into the command word and its numbers. Returns the number
    // of tokens (0: no command: channel 15 is closed or its text is empty).
    uint32_t TakeCommand(TStringA* text, std::string_view* tokens);
    // Channel 15's text is used up: its name when it has one, else its listen data.
    void ConsumeCommand();
    // A drive's answer when channel 15 is talked: its error text, unless an earlier read
    // of it was cut short and goes on. Reading does not clear the error.
    void TalkErrorChannel();
    // A read-only drive refuses data written to a named channel other than 15: error 26.
    void RefuseWrite(uint32_t channel, bool hasMedium);

private:
    int32_t current_ = kNoChannel;
    uint32_t direction_ = 0;
    CBMChannel channels_[kChannels];
};

} // namespace CPU
