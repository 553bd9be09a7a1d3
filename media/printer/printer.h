#pragma once

// CPU::CPrinter: a dot-matrix printer on the serial bus with the control codes of the
// Commodore MPS-801. A channel device: it runs the bus protocol on its own thread and
// prints what each channel receives under that channel's mode word (secondary address 7
// starts in the business set, as the MPS-801's lower-case channel does). When the last
// channel closes it writes the page as "Ombrel_printer_image.png" and the text as
// "Ombrel_printer_petascii.txt" into the documents folder.

#include <cstdint>

#include "media/printer/printer_page.h"
#include "media/serial/cbm_channels.h"

namespace CPU {

class CPrinter : public CBMChannels {
public:
    static constexpr uint32_t kBusinessChannel = 7;
    // The mode word and open bit of bytes that arrive without a channel.
    static constexpr uint32_t kNoChannelSlot = 30;
    static constexpr uint32_t kModeWords = 32;

    // folder: where the output goes (null: the documents folder). clock: the activity
    // timer's (null: the performance counter).
    explicit CPrinter(uint8_t deviceNumber, TPrinterPage::TFolderFunction folder = nullptr,
                      const IClock* clock = nullptr);
    // Writes what was printed, once the device thread has ended.
    ~CPrinter() override;

    uint32_t GetType() override { return kTypePrinter; }
    // The channels' reset, the output written, then a new page.
    void Reset(bool hard) override;
    // The printer keeps no state across a snapshot: one byte, 1.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    const TPrinterPage& Page() const { return page_; }
    uint32_t ModeWord(uint32_t slot) const { return modes_[slot % kModeWords]; }
    uint32_t OpenChannels() const { return open_; }

protected:
    void OnOpen(uint32_t channel) override;
    void OnData(uint32_t channel, bool end) override;
    void OnListenClose(uint32_t channel) override;
    void OnDataNoChannel(TBuffer& bytes, bool end) override;
    void OnClose(uint32_t channel) override;

private:
    static uint32_t StartMode(uint32_t channel);
    void PrintChannel(uint32_t channel);

    TPrinterPage page_;
    uint32_t modes_[kModeWords] = {};
    uint32_t open_ = 0; // bit n: channel n open; bit 30: bytes without a channel
};

// The kind-5 device of the serial-device factory, for the front end's hook.
ISerial* NewPrinter(uint32_t number);

} // namespace CPU
