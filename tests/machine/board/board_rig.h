#pragma once

// A whole machine on fakes of its host (window, message loop) and of the devices around
// it (a channel-level drive, a tape, the plugin container), booted from the ROM images in
// the shared folder. The images are registered as the "rom" resources for the test's
// duration, so a stub registered by another test cannot stand in for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/board/board.h"
#include "machine/interfaces/channel_data.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "platform/resources.h"

namespace CPU::board_test {

// A loop that keeps the bus busy and the picture changing: border colour, a walk over
// screen RAM and the raster line stored beside it. The KERNAL's IRQ keeps running.
inline constexpr uint8_t kBusyLoop[] = {
    0xEE, 0x20, 0xD0, // $C000 INC $D020
    0xFE, 0x00, 0x04, //       INC $0400,X
    0xE8,             //       INX
    0xAD, 0x12, 0xD0, //       LDA $D012
    0x9D, 0x28, 0x04, //       STA $0428,X
    0x4C, 0x00, 0xC0, //       JMP $C000
};

inline std::vector<uint8_t> Bytes(const TBuffer& b) {
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

inline TBuffer Buffer(const std::vector<uint8_t>& v) {
    return TBuffer(v.data(), uint32_t(v.size()));
}

// A snapshot less its picture: the picture shows the frame buffer, which is no part of the
// machine's state (a machine that loads a file shows its own until its next frame).
inline std::vector<uint8_t> StatePart(const std::vector<uint8_t>& v) {
    if (v.size() < 11) return v;
    std::vector<uint8_t> out(v.begin(), v.begin() + 9);
    const size_t n = size_t(v[9] | v[10] << 8);
    out.insert(out.end(), v.begin() + 11 + std::min(n, v.size() - 11), v.end());
    return out;
}

inline std::vector<uint8_t> ReadShared(const char* name) {
    std::ifstream in(std::string(OMBREL_SHARED_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

class TFakeWindow : public IWindow {
public:
    bool Open(void*) override {
        ++opens;
        return true;
    }
    void SetScreen(CVic* vic) override { screen = vic; }
    void Present(uint32_t) override { ++presents; }
    bool WantsFrames() override { return true; }
    int32_t PictureWidth() override { return 368; }
    int32_t PictureHeight() override { return 270; }
    void SetCursor(const char* name) override {
        cursorHidden = name == nullptr;
        ++cursorCalls;
    }
    bool IsMaximised() override { return maximised; }

    CVic* screen = nullptr;
    int opens = 0;
    int presents = 0;
    int cursorCalls = 0;
    bool cursorHidden = false;
    bool maximised = false;
};

// A clock that moves only when the test says so: one tick per millisecond.
class TFakeClock : public IClock {
public:
    int64_t Counter() const override { return now; }
    double TicksPerMs() const override { return 1.0; }
    int64_t now = 1000;
};

class TFakeLoop : public IMessageLoop {
public:
    bool Attach(CBoard* b, void*) override {
        attached = b;
        return true;
    }
    void ResetNotify(CCia* cias) override {
        ++resets;
        notified = cias;
    }
    CBoard* attached = nullptr;
    CCia* notified = nullptr;
    int resets = 0;
};

// Whole-file access of a channel-level drive: files by name, and what SAVE wrote.
class TFakeChannelData : public ISerialChannelData {
public:
    bool ReadChannelData(uint32_t channel, const char* name, uint8_t* destination,
                         uint32_t* size) override {
        ++reads;
        lastReadChannel = channel;
        auto it = files.find(name);
        if (it == files.end()) {
            *size = 0;
            return false;
        }
        const uint32_t room = *size;
        *size = uint32_t(it->second.size());
        if (*size > room) return false;
        std::copy(it->second.begin(), it->second.end(), destination);
        return true;
    }
    bool WriteChannelData(uint32_t channel, const char* name, const uint8_t* bytes,
                          uint32_t count) override {
        lastChannel = channel;
        saved[name] = std::vector<uint8_t>(bytes, bytes + count);
        return writeSucceeds;
    }
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, std::vector<uint8_t>> saved;
    uint32_t lastChannel = 0;
    uint32_t lastReadChannel = 0xFF;
    int reads = 0;
    bool writeSucceeds = true;
};

// A drive that answers nothing on the bus but offers whole-file access.
class TFakeDrive : public ISerial {
public:
    explicit TFakeDrive(uint32_t type = kTypeFloppy) : type_(type) {}
    ~TFakeDrive() override {
        if (alive) *alive = false;
    }
    void* Medium(uint32_t index) override {
        if (index == kMediumReader || index == kMediumWriter) return &data;
        return nullptr;
    }
    uint32_t GetType() override { return type_; }
    bool IsIdle() override { return true; }
    void SetWriteProtection(uint32_t mode) override { writeProtection = int32_t(mode); }
    bool SetFastLoading(uint32_t mode) override {
        fastLoading = int32_t(mode);
        return true;
    }

    TFakeChannelData data;
    int32_t writeProtection = -1;
    int32_t fastLoading = -1;
    bool* alive = nullptr;

private:
    uint32_t type_;
};

class TFakeTape : public ITape {
public:
    ~TFakeTape() override {
        if (alive) *alive = false;
    }
    void Play() override { calls += "P"; }
    void Record() override { calls += "R"; }
    void Stop() override { calls += "S"; }
    void SetMark() override { calls += "M"; }
    void RewindToMark() override { calls += "K"; }
    void Rewind() override { calls += "W"; }
    uint32_t Seek(int32_t units, bool relative) override {
        counter = uint32_t(units);
        (void)relative;
        return counter;
    }
    uint32_t GetCounter() override { return counter; }
    uint32_t GetLength() override { return 1234; }
    std::string calls;
    uint32_t counter = 17;
    bool* alive = nullptr;
};

class TFakePlugins : public IPlugin {
public:
    void Calc(uint32_t cycles, uint32_t) override {
        ++calcs;
        cycleSum += cycles;
    }
    void MachineReset() override { ++resets; }
    void Event(uint32_t code, uint32_t value) override { events.push_back({code, value}); }
    uint32_t DeviceNumber() override { return 12; }
    struct tEvent {
        uint32_t code, value;
        bool operator==(const tEvent&) const = default;
    };
    std::vector<tEvent> events;
    uint64_t calcs = 0;
    uint64_t cycleSum = 0;
    int resets = 0;
};

// The screen codes the KERNAL writes for an upper-case text.
inline std::vector<uint8_t> ScreenCodes(const std::string& text) {
    std::vector<uint8_t> codes;
    for (char c : text)
        codes.push_back((c >= '@' && c <= 'Z') ? uint8_t(c - '@') : uint8_t(c));
    return codes;
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernal = ReadShared("roms/kernal-901227-03.bin");
        basic = ReadShared("roms/basic-901226-01.bin");
        chargen = ReadShared("roms/chargen-901225-01.bin");
        if (kernal.size() != 8192 || basic.size() != 8192 || chargen.size() != 4096)
            GTEST_SKIP() << "ROM images not found in " << OMBREL_SHARED_DIR << "/roms";
        platform::RegisterResource("rom", platform::kRomKernal, kernal.data(), kernal.size());
        platform::RegisterResource("rom", platform::kRomBasic, basic.data(), basic.size());
        platform::RegisterResource("rom", platform::kRomCharacters, chargen.data(), chargen.size());
        registered = true;
        board = std::make_unique<CBoard>(&window, &loop, false);
    }
    void TearDown() override {
        board.reset();
        if (registered) {
            platform::UnregisterResource("rom", platform::kRomKernal);
            platform::UnregisterResource("rom", platform::kRomBasic);
            platform::UnregisterResource("rom", platform::kRomCharacters);
        }
    }

    // Power-on and 2.5 emulated seconds in 20 ms slices.
    void Boot() {
        board->Reset(true, nullptr);
        RunMs(2500);
    }
    void RunMs(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20)
            board->Run(20);
    }
    CMemory& Memory() { return board->Memory(); }
    CProcessor& Cpu() { return board->Processor(); }

    // The text row of screen RAM at $0400.
    std::vector<uint8_t> ScreenRow(int row, size_t count = 40) {
        std::vector<uint8_t> codes;
        for (size_t i = 0; i < count; ++i)
            codes.push_back(Memory().Peek(uint16_t(0x0400 + row * 40 + i)));
        return codes;
    }
    bool RowStartsWith(int row, const std::string& text) {
        const std::vector<uint8_t> want = ScreenCodes(text);
        return ScreenRow(row, want.size()) == want;
    }
    // Finds a text on screen; the row, or -1.
    int FindRow(const std::string& text) {
        for (int r = 0; r < 25; ++r)
            if (RowStartsWith(r, text)) return r;
        return -1;
    }

    // Presses and releases a key through the window, as the host delivers it.
    void TapKey(uint32_t vk) {
        window.KeyDownEvents.Fire(intptr_t(vk));
        RunMs(40);
        window.KeyUpEvents.Fire(intptr_t(vk));
        RunMs(40);
    }
    void TypeKeys(const std::string& text) {
        for (char c : text) {
            if (c == '*')
                TapKey(0xBB);
            else if (c == '\n')
                TapKey(0x0D);
            else if (c == '"') {
                window.KeyDownEvents.Fire(0x10);
                TapKey('2');
                window.KeyUpEvents.Fire(0x10);
            } else if (c == ',')
                TapKey(0xBC);
            else
                TapKey(uint32_t(uint8_t(c)));
        }
    }

    std::vector<uint8_t> kernal, basic, chargen;
    bool registered = false;
    TFakeWindow window;
    TFakeLoop loop;
    std::unique_ptr<CBoard> board;
};

} // namespace CPU::board_test
