#pragma once

// The probe: a plugin built for the tests in several variants (which entry points it
// exports). It records every call into it and answers as the test tells it; the test
// reaches its state through the exported Probe_State after loading the same file. Calls
// run a hook of the test (`inside`) so that host callbacks can be made from inside an
// entry point, as a plugin makes them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frontend/plugins/plugin_abi.h"

namespace probe {

struct tCall {
    std::string entry;          // "Event", "SerialOpenChannel", ... (the name after OBR_)
    std::vector<int64_t> args;  // the integer arguments in order
    std::string text;           // a name argument
    std::vector<uint8_t> bytes; // a data argument
    uint32_t thread = 0;        // the calling thread
};

// One answer of OBR_SerialRequestData: count bytes (of the answer pattern), last as given.
struct tPiece {
    int32_t count;
    int32_t last;
};

struct tState {
    // ---- answers ----
    int32_t interfaceVersion = OBR_HOST_VERSION;
    int32_t initializeResult = 0;
    bool nullName = false;
    std::string name = "Probe";
    std::string version = "1.0";
    uint16_t deviceNumber = 8;
    uint32_t ignoreMask = 0;
    uintptr_t userData = 0;
    TPluginConfigList config{}; // mode 0 fills the list with this
    bool changeOnShow = false;  // mode 2 replaces the list with `shown`
    TPluginConfigList shown{};
    std::set<std::string> throwing; // entry names that throw after recording
    uint8_t serialLines = OBR_LINES_RELEASED;
    int32_t userPort = 0xFFFF;
    int32_t memoryEventResult = 1; // non-zero: the access goes on
    uint8_t memoryEventFill = 0;   // what a read watch answers when it takes the access
    uint8_t* cartridgeImage = nullptr;
    int32_t cartridgeMode = 0;
    int32_t cartridgeFlags = 1;
    std::vector<int32_t> snapshotNeeds; // OBR_PluginSnapshot mode 0 answers, in turn
    std::vector<uint8_t> snapshotBytes; // and the bytes it writes
    std::vector<tPiece> pieces;         // OBR_SerialRequestData answers, in turn
    std::function<void(const char* entry)> inside;

    // ---- what happened ----
    std::vector<tCall> calls;
    TPluginHostInfo host{}; // as OBR_Initialize saw it (the callbacks stay valid)
    std::string entryText;
    uint64_t calcCalls = 0, calcCycles = 0;
    std::atomic<uint64_t> soundCalls{0};
    std::atomic<int32_t> soundRate{0}, soundCount{0}, soundFormat{-1};
    uint64_t pictureCalls = 0;
    int32_t pictureFormat = -1, pictureWidth = 0, pictureHeight = 0;
    const uint32_t* picturePixels = nullptr;
    std::vector<uint8_t> snapshotLoaded;
    bool snapshotLoadedNull = false;
    uint32_t requestOffset = 0; // bytes of the answer pattern given so far
    uint32_t setLines = 0x100;  // the last OBR_SetSerialPort value (0x100: none yet)
    uint64_t getLinesCalls = 0;

    // Calls of one entry point.
    std::vector<tCall> Of(const std::string& entry) const {
        std::vector<tCall> out;
        for (const tCall& c : calls)
            if (c.entry == entry) out.push_back(c);
        return out;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const tCall& c : calls)
            out.push_back(c.entry);
        return out;
    }
};

// The byte the probe answers at position i of a channel read: a program file for $0801
// whose bytes are never 0, so that BASIC's relinking after a LOAD changes only the first
// line's link.
inline uint8_t AnswerByte(uint32_t i) {
    if (i < 2) return i == 0 ? 0x01 : 0x08;
    return uint8_t(1 + (i * 7) % 255);
}

} // namespace probe

// Exported by the probe.
extern "C" probe::tState* Probe_State();
extern "C" void Probe_Reset();
