// The channel layer: the decoder of the addressing bytes, the talk data of the current
// channel, the command tokenizer and the error channel's texts.

#include "media/serial/cbm_channels.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace CPU {

namespace {

constexpr uint8_t kCarriageReturn = 13;

// DOS error texts by number.
struct tErrorText {
    uint32_t code;
    const char* text;
};
constexpr tErrorText kErrorTexts[] = {
    {CBMChannels::kErrorOk, "OK"},
    {CBMChannels::kErrorRead, "READ ERROR"},
    {CBMChannels::kErrorWriteProtect, "WRITE PROTECT ON"},
    {CBMChannels::kErrorSyntax, "SYNTAX ERROR"},
    {CBMChannels::kErrorUnknownCommand, "SYNTAX ERROR"},
    {CBMChannels::kErrorNotFound, "FILE NOT FOUND"},
};

bool IsDelimiter(char c) {
    return c == ' ' || c == ':' || c == ',';
}

} // namespace

// ---- records -----------------------------------------------------------------------------

void CBMChannel::Open() {
    Close();
    open = true;
}

void CBMChannel::Close() {
    name.SetSize(0);
    talkData.SetSize(0);
    listenData.SetSize(0);
    talkPosition = 0;
    open = false;
    state = kStateClosed;
    direction = 0;
    commandKind = 0;
    commandFlag = 0;
    errorCode = 0;
}

// ---- construction and reset ------------------------------------------------------------

CBMChannels::CBMChannels(uint8_t deviceNumber, const IClock* clock)
    : CBMSerial(deviceNumber, clock) {}

CBMChannels::~CBMChannels() {
    StopDevice();
}

void CBMChannels::Reset(bool hard) {
    CBMSerial::Reset(hard);
    for (CBMChannel& record : channels_)
        record.Close();
    current_ = kNoChannel;
    direction_ = 0;
}

void* CBMChannels::Medium(uint32_t index) {
    if (index == kMediumReader || index == kMediumWriter)
        return static_cast<ISerialChannelData*>(this);
    return nullptr;
}

// ---- the decoder -------------------------------------------------------------------------

void CBMChannels::OnCommandBytes(TBuffer& bytes, bool underAtn, bool end) {
    using namespace SerialCommand;
    if (!underAtn) {
        if (current_ == kNoChannel) {
            OnDataNoChannel(bytes, end);
            return;
        }
        CBMChannel& record = Channel(uint32_t(current_));
        if (record.state == CBMChannel::kStateName) {
            record.name.Append(bytes);
        } else if (record.state == CBMChannel::kStateData) {
            record.listenData.Append(bytes);
            OnData(uint32_t(current_), end);
        }
        return;
    }
    for (uint32_t i = 0; i < bytes.Size(); ++i) {
        const uint8_t byte = bytes[i];
        const uint32_t c = byte & kChannelMask;
        if (byte >= kListen && byte < kUnlisten) {
            direction_ = kListening;
        } else if (byte >= kTalk && byte < kUntalk) {
            direction_ = kTalking;
        } else if (byte == kUnlisten || byte == kUntalk) {
            current_ = kNoChannel;
            direction_ = 0;
            ExecuteCommand();
        } else if ((byte & 0xF0) == kSecondary) {
            current_ = int32_t(c);
            CBMChannel& record = Channel(c);
            if (!record.open) {
                record.Open();
                OnOpen(c);
            }
            record.state = CBMChannel::kStateData;
            record.direction = direction_;
            ExecuteCommand();
            if (record.direction == kTalking)
                OnTalk(c);
            else
                OnListen(c);
        } else if ((byte & 0xF0) == kClose) {
            ExecuteCommand();
            CBMChannel& record = Channel(c);
            if (record.direction == kListening) OnListenClose(c);
            record.Close();
            if (current_ == int32_t(c)) current_ = kNoChannel;
            OnClose(c);
        } else if ((byte & 0xF0) == kOpen) {
            CBMChannel& record = Channel(c);
            record.Open();
            record.state = CBMChannel::kStateName;
            current_ = int32_t(c);
            OnOpen(c);
        }
    }
}

bool CBMChannels::NextTalkByte(TBuffer& out) {
    if (current_ == kNoChannel) return false;
    CBMChannel& record = Channel(uint32_t(current_));
    if (!record.open || record.direction != kTalking ||
        record.talkPosition >= record.talkData.Size())
        return false;
    out.AppendBytes(record.talkData.PtrAt(record.talkPosition),
                    record.talkData.Size() - record.talkPosition);
    record.talkPosition = record.talkData.Size();
    return true;
}

void CBMChannels::PutBackUnsent(TBuffer& unsent) {
    if (current_ == kNoChannel) return;
    CBMChannel& record = Channel(uint32_t(current_));
    if (!record.open || record.direction != kTalking || unsent.Size() > record.talkPosition) return;
    record.talkPosition -= unsent.Size();
}

// ---- texts and commands ------------------------------------------------------------------

TStringA CBMChannels::ChannelText(const CBMChannel& record) const {
    TStringA text;
    if (!record.open) return text;
    if (!record.name.IsEmpty()) {
        text.AssignBytes(record.name.ConstData(), int(record.name.Size()));
        return text;
    }
    uint32_t n = record.listenData.Size();
    if (n == 0 || n > kMaxCommandText) return text;
    if (record.listenData[n - 1] == kCarriageReturn) --n;
    text.AssignBytes(record.listenData.ConstData(), int(n));
    return text;
}

const char* CBMChannels::ErrorMessage(uint32_t code) {
    for (const tErrorText& entry : kErrorTexts)
        if (entry.code == code) return entry.text;
    return "unknown";
}

TStringA CBMChannels::ErrorText(const CBMChannel& record) const {
    TStringA text;
    text.Format("%02u, %s,00,00\r", unsigned(record.errorCode), ErrorMessage(record.errorCode));
    return text;
}

uint32_t CBMChannels::SplitCommand(std::string_view text, std::string_view* tokens, uint32_t max) {
    uint32_t count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsDelimiter(text[i])) continue;
        if (count < max) tokens[count] = text.substr(start, i - start);
        ++count;
        start = i + 1;
    }
    return count;
}

uint32_t CBMChannels::LeadingNumber(std::string_view token) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    uint32_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') break;
        const uint32_t digit = uint32_t(c - '0');
        // A number too large for 32 bits stays at the largest one.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

uint32_t CBMChannels::TakeCommand(TStringA* text, std::string_view* tokens) {
    const CBMChannel& record = Channel(kCommandChannel);
    if (!record.open) return 0;
    *text = ChannelText(record);
    if (text->IsEmpty()) return 0;
    return SplitCommand(std::string_view(text->c_str(), size_t(text->GetLength())), tokens,
                        kCommandTokens);
}

void CBMChannels::ConsumeCommand() {
    CBMChannel& record = Channel(kCommandChannel);
    if (!record.name.IsEmpty())
        record.name.SetSize(0);
    else
        record.listenData.SetSize(0);
}

void CBMChannels::TalkErrorChannel() {
    CBMChannel& record = Channel(kCommandChannel);
    if (!record.talkData.IsEmpty() && record.talkPosition < record.talkData.Size()) return;
    const TStringA text = ErrorText(record);
    record.talkData.Assign(text.c_str(), uint32_t(text.GetLength()));
    record.talkPosition = 0;
}

void CBMChannels::RefuseWrite(uint32_t channel, bool hasMedium) {
    if (channel == kCommandChannel || !hasMedium) return;
    if (ChannelText(Channel(channel)).IsEmpty()) return;
    Channel(kCommandChannel).errorCode = kErrorWriteProtect;
}

void CBMChannels::ExecuteCommand() {
    TStringA text;
    std::string_view tokens[kCommandTokens];
    const uint32_t count = std::min(TakeCommand(&text, tokens), kCommandTokens);
    if (count == 0) return;
    CBMChannel& record = Channel(kCommandChannel);
    // No command is known at this level.
    record.errorCode = kErrorUnknownCommand;
    for (uint32_t i = 1; i < count; ++i)
        record.parameters[i - 1] = LeadingNumber(tokens[i]);
    ConsumeCommand();
}

// ---- whole channels without the bus ------------------------------------------------------

bool CBMChannels::ReadChannelData(uint32_t channel, const char* name, uint8_t* destination,
                                  uint32_t* size) {
    if (!size) return false;
    if (channel >= kChannels || !name) {
        *size = 0;
        return false;
    }
    CBMChannel& record = Channel(channel);
    record.Open();
    OnOpen(channel);
    record.talkData.SetSize(0);
    record.name.Assign(name, uint32_t(std::strlen(name)));
    OnTalk(channel);
    const uint32_t offered = record.talkData.Size();
    const bool fits = offered > 0 && offered <= *size && destination;
    if (fits) std::memcpy(destination, record.talkData.ConstData(), offered);
    *size = offered;
    OnClose(channel);
    record.Close();
    return fits;
}

bool CBMChannels::WriteChannelData(uint32_t channel, const char* name, const uint8_t* data,
                                   uint32_t size) {
    if (channel >= kChannels || !name || (size > 0 && !data)) return false;
    // The error channel tells about the last operation, as a drive's does: an error left
    // from an earlier one must not fail this write.
    Channel(kCommandChannel).errorCode = kErrorOk;
    CBMChannel& record = Channel(channel);
    record.Open();
    OnOpen(channel);
    record.name.Assign(name, uint32_t(std::strlen(name)));
    OnListen(channel);
    record.listenData.Assign(data, size);
    OnListenClose(channel);
    OnClose(channel);
    record.Close();
    // The device refuses a write (a read-only drive) through its error channel.
    return Channel(kCommandChannel).errorCode == kErrorOk;
}

// ---- hooks -------------------------------------------------------------------------------

void CBMChannels::OnTalk(uint32_t) {}
void CBMChannels::OnListen(uint32_t) {}
void CBMChannels::OnListenClose(uint32_t) {}
void CBMChannels::OnData(uint32_t, bool) {}
void CBMChannels::OnDataNoChannel(TBuffer&, bool) {}
void CBMChannels::OnOpen(uint32_t) {}
void CBMChannels::OnClose(uint32_t) {}

} // namespace CPU
