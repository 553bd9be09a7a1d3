#include "media/printer/printer.h"

#include "machine/state/stream.h"

namespace CPU {

namespace {

constexpr uint8_t kStateByte = 1;

} // namespace

CPrinter::CPrinter(uint8_t deviceNumber, TPrinterPage::TFolderFunction folder, const IClock* clock)
    : CBMChannels(deviceNumber, clock), page_(folder) {}

CPrinter::~CPrinter() {
    // No hook may run while the page goes.
    StopDevice();
    page_.Flush();
}

ISerial* NewPrinter(uint32_t number) {
    return new CPrinter(uint8_t(number));
}

uint32_t CPrinter::StartMode(uint32_t channel) {
    return channel == kBusinessChannel ? TPrinterPage::kModeBusiness : 0;
}

void CPrinter::Reset(bool hard) {
    CBMChannels::Reset(hard); // the device thread is parked from here on
    page_.Flush();
    page_.Clear();
    for (uint32_t& mode : modes_)
        mode = 0;
    open_ = 0;
}

void CPrinter::LoadState(ISStream* stream) {
    uint8_t ignored = 0;
    stream->ReadU8(&ignored);
}

void CPrinter::SaveState(ISStream* stream) {
    stream->WriteU8(kStateByte);
}

// ---- channel hooks (device thread) -------------------------------------------------------

void CPrinter::OnOpen(uint32_t channel) {
    modes_[channel] = StartMode(channel);
    open_ |= 1u << channel;
}

void CPrinter::PrintChannel(uint32_t channel) {
    CBMChannel& record = Channel(channel);
    page_.Feed(record.listenData, &modes_[channel]);
    record.listenData.SetSize(0);
}

void CPrinter::OnData(uint32_t channel, bool /*end*/) {
    PrintChannel(channel);
}

void CPrinter::OnListenClose(uint32_t channel) {
    PrintChannel(channel);
}

void CPrinter::OnDataNoChannel(TBuffer& bytes, bool end) {
    open_ |= 1u << kNoChannelSlot;
    page_.Feed(bytes, &modes_[kNoChannelSlot]);
    if (!end) return;
    open_ &= ~(1u << kNoChannelSlot);
    if (open_ == 0) page_.Flush();
}

void CPrinter::OnClose(uint32_t channel) {
    modes_[channel] = StartMode(channel);
    open_ &= ~(1u << channel);
    if (open_ == 0) page_.Flush();
}

} // namespace CPU
