// The channel layer: the decoder's hooks in order, the command tokenizer, the error
// channel's texts and whole-channel access without the bus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/serial/cbm_channels.h"
#include "tests/media/serial/bus_host.h"
#include "tests/media/serial/serial_rig.h"

namespace {

using CPU::CBMChannels;
using serial_test::Bytes;
using serial_test::Pattern;
using serial_test::TBusHost;

// Records every hook; talks `offer` on any channel but 15, the error text on 15 as a
// drive does.
class TChannelDevice : public CBMChannels {
public:
    explicit TChannelDevice(uint8_t number = 8) : CBMChannels(number) {}
    ~TChannelDevice() override { StopDevice(); }

    void Feed(std::vector<uint8_t> bytes, bool underAtn, bool end = false) {
        TBuffer buffer(bytes.data(), uint32_t(bytes.size()));
        OnCommandBytes(buffer, underAtn, end);
    }
    std::string Text(uint32_t channel) {
        const TStringA text = ChannelText(ChannelRecord(channel));
        return std::string(text.c_str(), size_t(text.GetLength()));
    }
    std::string Error() {
        const TStringA text = ErrorText(ChannelRecord(kCommandChannel));
        return std::string(text.c_str(), size_t(text.GetLength()));
    }
    void SetError(uint32_t code) { Channel(kCommandChannel).errorCode = code; }

    std::vector<std::string> trace;
    std::vector<uint8_t> offer;
    bool refuseWrites = false;
    std::vector<uint8_t> written;

protected:
    void Note(const char* hook, uint32_t channel) {
        trace.push_back(std::string(hook) + " " + std::to_string(channel));
    }
    void OnTalk(uint32_t channel) override {
        Note("talk", channel);
        if (channel == kCommandChannel) {
            TalkErrorChannel();
            return;
        }
        CPU::CBMChannel& record = Channel(channel);
        if (!record.talkData.IsEmpty()) return;
        record.talkData.Assign(offer.data(), uint32_t(offer.size()));
        record.talkPosition = 0;
    }
    void OnListen(uint32_t channel) override { Note("listen", channel); }
    void OnListenClose(uint32_t channel) override {
        Note("listenclose", channel);
        const CPU::CBMChannel& record = Channel(channel);
        written.assign(record.listenData.ConstData(),
                       record.listenData.ConstData() + record.listenData.Size());
        if (refuseWrites) Channel(kCommandChannel).errorCode = kErrorWriteProtect;
    }
    void OnData(uint32_t channel, bool end) override {
        trace.push_back("data " + std::to_string(channel) + (end ? " end" : ""));
    }
    void OnDataNoChannel(TBuffer& bytes, bool) override {
        trace.push_back("nochannel " + std::to_string(bytes.Size()));
    }
    void ExecuteCommand() override {
        trace.push_back("execute");
        CBMChannels::ExecuteCommand();
    }
    void OnOpen(uint32_t channel) override { Note("open", channel); }
    void OnClose(uint32_t channel) override { Note("close", channel); }
};

TEST(SerialChannels, DecoderCallsTheHooksInOrder) {
    struct tStep {
        const char* what;
        std::vector<uint8_t> bytes;
        bool underAtn;
        std::vector<std::string> trace;
    };
    const tStep steps[] = {
        {"OPEN 2", {0x28, 0xF2}, true, {"open 2"}},
        {"its name", Bytes("AB"), false, {}},
        {"UNLISTEN", {0x3F}, true, {"execute"}},
        {"LISTEN 2", {0x28, 0x62}, true, {"execute", "listen 2"}},
        {"data", Bytes("XY"), false, {"data 2"}},
        {"UNLISTEN", {0x3F}, true, {"execute"}},
        {"data without a channel", Bytes("Z"), false, {"nochannel 1"}},
        {"CLOSE 2 after LISTEN",
         {0x28, 0xE2, 0x3F},
         true,
         {"execute", "listenclose 2", "close 2", "execute"}},
        {"TALK 3 opens it", {0x48, 0x63}, true, {"open 3", "execute", "talk 3"}},
        {"UNTALK", {0x5F}, true, {"execute"}},
        {"CLOSE 3 after TALK", {0x28, 0xE3, 0x3F}, true, {"execute", "close 3", "execute"}},
    };
    TChannelDevice device;
    for (const tStep& step : steps) {
        SCOPED_TRACE(step.what);
        device.trace.clear();
        device.Feed(step.bytes, step.underAtn);
        EXPECT_EQ(device.trace, step.trace);
        if (std::string(step.what) == "its name") {
            EXPECT_EQ(device.Text(2), "AB");
            EXPECT_EQ(device.CurrentChannel(), 2);
        }
        if (std::string(step.what) == "data") {
            EXPECT_EQ(device.Text(2), "AB") << "the name comes before the listen data";
        }
    }
    EXPECT_FALSE(device.ChannelRecord(2).open);
    EXPECT_FALSE(device.ChannelRecord(3).open);
    EXPECT_EQ(device.CurrentChannel(), CBMChannels::kNoChannel);
}

TEST(SerialChannels, OpenNameAndCommandThroughTheBus) {
    TChannelDevice device;
    TBusHost host(device);
    ASSERT_TRUE(host.Open(8, 2, Bytes("FILE")));
    host.Run(300);
    EXPECT_EQ(device.trace, (std::vector<std::string>{"open 2", "execute"}));
    EXPECT_EQ(device.Text(2), "FILE");

    // The base knows no command: error 39, the numbers taken, the text used up.
    ASSERT_TRUE(host.Open(8, 15, Bytes("U1:2,0,18,0")));
    host.Run(300);
    const CPU::CBMChannel& command = device.ChannelRecord(15);
    EXPECT_EQ(command.errorCode, 39u);
    EXPECT_EQ(std::vector<uint32_t>(command.parameters, command.parameters + 4),
              (std::vector<uint32_t>{2, 0, 18, 0}));
    EXPECT_EQ(device.Text(15), "");
    bool eoi = false;
    const std::vector<uint8_t> line = host.Read(8, 15, 100, 0, &eoi);
    EXPECT_EQ(std::string(line.begin(), line.end()), "39, SYNTAX ERROR,00,00\r");
    EXPECT_TRUE(eoi);
}

TEST(SerialChannels, ErrorTexts) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "00, OK,00,00\r"},
        {20, "20, READ ERROR,00,00\r"},
        {26, "26, WRITE PROTECT ON,00,00\r"},
        {30, "30, SYNTAX ERROR,00,00\r"},
        {39, "39, SYNTAX ERROR,00,00\r"},
        {62, "62, FILE NOT FOUND,00,00\r"},
        {73, "73, unknown,00,00\r"},
        {5, "05, unknown,00,00\r"},
    };
    TChannelDevice device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        device.SetError(c.code);
        EXPECT_EQ(device.Error(), c.text);
    }
}

TEST(SerialChannels, CommandTokenizer) {
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"U1:2,0,18,0", {"U1", "2", "0", "18", "0"}},
        {"B-P 2 0", {"B-P", "2", "0"}},
        {"U1: 2", {"U1", "", "2"}},
        {"U1:", {"U1", ""}},
        {"A,,B", {"A", "", "B"}},
        {"I", {"I"}},
        {"", {""}},
        {"U2 2 0 18 1 7 9", {"U2", "2", "0", "18", "1", "7", "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string_view tokens[8];
        const uint32_t count = CBMChannels::SplitCommand(c.text, tokens, 8);
        ASSERT_EQ(count, c.tokens.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(std::string(tokens[i]), c.tokens[i]);
    }
    std::string_view few[2];
    EXPECT_EQ(CBMChannels::SplitCommand("A B C", few, 2), 3u) << "counts past the room";
    EXPECT_EQ(std::string(few[1]), "B");

    const struct {
        const char* token;
        uint32_t value;
    } numbers[] = {{"18", 18},
                   {"7X", 7},
                   {"X7", 0},
                   {"", 0},
                   {"0042", 42},
                   {"4294967295", 4294967295u},
                   {"99999999999", 4294967295u}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.token);
        EXPECT_EQ(CBMChannels::LeadingNumber(n.token), n.value);
    }
}

TEST(SerialChannels, ChannelText) {
    TChannelDevice device;
    EXPECT_EQ(device.Text(15), "") << "closed";
    device.Feed({0x28, 0x6F}, true); // LISTEN, secondary 15: open without a name
    device.Feed(Bytes("I0\r"), false);
    EXPECT_EQ(device.Text(15), "I0") << "one trailing CR removed";
    device.Feed(std::vector<uint8_t>(70, 'A'), false);
    EXPECT_EQ(device.Text(15), "") << "command text past 64 bytes is ignored";
}

TEST(SerialChannels, SecondTalkResumesWithTheFirstUnsentByte) {
    TChannelDevice device;
    device.offer = Pattern(300);
    TBusHost host(device);
    ASSERT_EQ(host.Read(8, 2, 100, 0).size(), 100u);
    bool eoi = false;
    const std::vector<uint8_t> rest = host.Read(8, 2, 1000, 0, &eoi);
    ASSERT_EQ(rest.size(), 200u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), device.offer.begin() + 100));
    EXPECT_TRUE(eoi);
}

TEST(SerialChannels, ReadChannelData) {
    TChannelDevice device;
    device.offer = Pattern(254);
    uint8_t small[10];
    uint32_t size = sizeof small;
    EXPECT_FALSE(device.ReadChannelData(0, "F", small, &size));
    EXPECT_EQ(size, 254u) << "the room needed";
    EXPECT_EQ(device.trace, (std::vector<std::string>{"open 0", "talk 0", "close 0"}));
    EXPECT_FALSE(device.ChannelRecord(0).open);

    std::vector<uint8_t> room(300);
    size = uint32_t(room.size());
    ASSERT_TRUE(device.ReadChannelData(0, "F", room.data(), &size));
    ASSERT_EQ(size, 254u);
    EXPECT_TRUE(std::equal(device.offer.begin(), device.offer.end(), room.begin()));

    size = uint32_t(room.size());
    EXPECT_FALSE(device.ReadChannelData(16, "F", room.data(), &size)) << "no channel 16";
    EXPECT_EQ(size, 0u);
    device.offer.clear();
    size = uint32_t(room.size());
    EXPECT_FALSE(device.ReadChannelData(2, "F", room.data(), &size)) << "nothing offered";
    EXPECT_EQ(size, 0u);
}

TEST(SerialChannels, WriteChannelDataFailsWhenTheDeviceReportsAnError) {
    TChannelDevice device;
    const std::vector<uint8_t> data = {0x01, 0x08, 0xAA};
    device.SetError(CBMChannels::kErrorNotFound); // left from an earlier operation
    EXPECT_TRUE(device.WriteChannelData(1, "F", data.data(), uint32_t(data.size())));
    EXPECT_EQ(device.trace,
              (std::vector<std::string>{"open 1", "listen 1", "listenclose 1", "close 1"}));
    EXPECT_EQ(device.written, data);

    device.trace.clear();
    EXPECT_FALSE(device.WriteChannelData(16, "F", data.data(), uint32_t(data.size())))
        << "no channel 16";
    EXPECT_TRUE(device.trace.empty());

    device.refuseWrites = true;
    EXPECT_FALSE(device.WriteChannelData(1, "F", data.data(), uint32_t(data.size())))
        << "a read-only device's SAVE is no success";
    EXPECT_EQ(device.ChannelRecord(15).errorCode, CBMChannels::kErrorWriteProtect);
}

TEST(SerialChannels, ResetClosesEveryChannel) {
    TChannelDevice device;
    device.Feed({0x28, 0xF2}, true);
    device.Feed(Bytes("AB"), false);
    device.Reset(true);
    EXPECT_FALSE(device.ChannelRecord(2).open);
    EXPECT_EQ(device.CurrentChannel(), CBMChannels::kNoChannel);
    void* channelData = static_cast<CPU::ISerialChannelData*>(&device);
    EXPECT_EQ(device.Medium(CPU::ISerial::kMediumReader), channelData);
    EXPECT_EQ(device.Medium(CPU::ISerial::kMediumWriter), channelData);
    EXPECT_EQ(device.Medium(CPU::ISerial::kMediumDisk), nullptr);
}

} // namespace
