#pragma once

// Devices and clocks for the serial-bus tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/timer.h"
#include "media/serial/cbm_serial.h"

namespace serial_test {

// A millisecond clock that moves only when the test says so.
class TManualClock : public IClock {
public:
    int64_t Counter() const override { return now; }
    double TicksPerMs() const override { return 1.0; }
    int64_t now = 1000;
};

// A device of the bus layer alone: it records the batches it receives and talks from a
// byte list, taking back what the computer did not read.
class TBusDevice : public CPU::CBMSerial {
public:
    struct tBatch {
        std::vector<uint8_t> bytes;
        bool underAtn;
        bool end;
    };

    explicit TBusDevice(uint8_t number = 8, const IClock* clock = nullptr)
        : CBMSerial(number, clock) {}
    ~TBusDevice() override { StopDevice(); }

    std::vector<tBatch> batches;
    std::vector<uint8_t> talk;
    uint32_t talkPosition = 0;
    std::vector<uint32_t> putBack; // sizes handed back

protected:
    void OnCommandBytes(TBuffer& bytes, bool underAtn, bool end) override {
        batches.push_back(
            {std::vector<uint8_t>(bytes.ConstData(), bytes.ConstData() + bytes.Size()), underAtn,
             end});
    }
    bool NextTalkByte(TBuffer& out) override {
        if (talkPosition >= talk.size()) return false;
        out.AppendBytes(talk.data() + talkPosition, uint32_t(talk.size() - talkPosition));
        talkPosition = uint32_t(talk.size());
        return true;
    }
    void PutBackUnsent(TBuffer& unsent) override {
        putBack.push_back(unsent.Size());
        talkPosition -= unsent.Size();
    }
};

// Ends the test process when a step does not finish in time: a deadlock fails the run
// instead of hanging it.
class TWatchdog {
public:
    explicit TWatchdog(const char* what, int seconds = 20) : what_(what) {
        thread_ = std::thread([this, seconds] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!done_.load()) {
                if (std::chrono::steady_clock::now() > end) {
                    std::fprintf(stderr, "watchdog: %s did not finish\n", what_.c_str());
                    std::abort();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~TWatchdog() {
        done_.store(true);
        thread_.join();
    }

private:
    std::string what_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

inline std::vector<uint8_t> Bytes(const char* text) {
    std::vector<uint8_t> out;
    for (const char* p = text; *p; ++p)
        out.push_back(uint8_t(*p));
    return out;
}

inline std::vector<uint8_t> Pattern(uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 7 + 3);
    return out;
}

} // namespace serial_test
