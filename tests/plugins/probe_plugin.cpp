// The probe plugin (see probe_plugin.h). The variant's exports come from its build:
// PROBE_LINES (the line-level serial pair), PROBE_CHANNELS (the four channel entry
// points), PROBE_NO_CONFIG, PROBE_NO_MEMORY_EVENT, PROBE_NO_INITIALIZE, PROBE_NO_VERSION,
// PROBE_VERSION=n (answers interface version n), PROBE_UNRESOLVED (needs a symbol nobody
// defines).

#include "tests/plugins/probe_plugin.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

probe::tState* gState = new probe::tState();

// The state goes with the file, so that nothing of it is left behind once it is unloaded.
__attribute__((destructor)) void DropState() {
    delete gState;
    gState = nullptr;
}

uint32_t ThreadId() {
    return uint32_t(::syscall(SYS_gettid));
}

probe::tCall& Record(const char* entry, std::vector<int64_t> args) {
    gState->calls.push_back({entry, std::move(args), {}, {}, ThreadId()});
    return gState->calls.back();
}

// After recording: the test's hook, then a throw when asked for.
void Enter(const char* entry) {
    if (gState->inside) gState->inside(entry);
    if (gState->throwing.count(entry)) throw std::runtime_error(entry);
}

} // namespace

extern "C" __attribute__((visibility("default"))) probe::tState* Probe_State() {
    return gState;
}

extern "C" __attribute__((visibility("default"))) void Probe_Reset() {
    delete gState;
    gState = new probe::tState();
}

#ifndef PROBE_NO_VERSION
OBR_EXPORT int32_t OBR_InterfaceVersion() {
    Record("InterfaceVersion", {});
    Enter("InterfaceVersion");
#ifdef PROBE_VERSION
    return PROBE_VERSION; // built for another interface, whatever the test says
#else
    return gState->interfaceVersion;
#endif
}
#endif

#ifdef PROBE_UNRESOLVED
// A function that no object defines: the loader cannot bind the file.
extern "C" void Probe_Missing();
OBR_EXPORT void Probe_CallMissing() {
    Probe_Missing();
}
#endif

#ifndef PROBE_NO_INITIALIZE
OBR_EXPORT int32_t OBR_Initialize(TPluginHostInfo* info) {
    Record("Initialize", {info->size, info->hostVersion, info->deviceNumber});
    gState->host = *info;
    gState->entryText = info->entryText ? info->entryText : "(null)";
    info->name = gState->nullName ? nullptr : gState->name.c_str();
    info->version = gState->version.c_str();
    info->deviceNumber = gState->deviceNumber;
    info->userData = gState->userData;
    info->ignoreMask = gState->ignoreMask;
    Enter("Initialize");
    return gState->initializeResult;
}
#endif

OBR_EXPORT void OBR_Deinitialize() {
    Record("Deinitialize", {});
    Enter("Deinitialize");
}

OBR_EXPORT void OBR_Calc(uint32_t cycles) {
    ++gState->calcCalls;
    gState->calcCycles += cycles;
    Enter("Calc");
}

OBR_EXPORT void OBR_Reset() {
    Record("Reset", {});
    Enter("Reset");
}

OBR_EXPORT void OBR_Event(int32_t code, int32_t value) {
    Record("Event", {code, value});
    Enter("Event");
}

#ifndef PROBE_NO_MEMORY_EVENT
OBR_EXPORT int32_t OBR_MemoryEvent(int32_t address, uint8_t* data, int32_t isWrite, int32_t quiet) {
    Record("MemoryEvent", {address, *data, isWrite, quiet});
    Enter("MemoryEvent");
    if (!isWrite && gState->memoryEventResult == 0) *data = gState->memoryEventFill;
    return gState->memoryEventResult;
}
#endif

#ifndef PROBE_NO_CONFIG
OBR_EXPORT void OBR_Configuration(int32_t mode, TPluginConfigList* list) {
    probe::tCall& call = Record("Configuration", {mode, list->count});
    call.bytes.assign(reinterpret_cast<uint8_t*>(list),
                      reinterpret_cast<uint8_t*>(list) + sizeof *list);
    Enter("Configuration");
    if (mode == OBR_CONFIG_READ) *list = gState->config;
    if (mode == OBR_CONFIG_SHOWN && gState->changeOnShow) *list = gState->shown;
}
#endif

#ifdef PROBE_LINES
OBR_EXPORT uint8_t OBR_GetSerialPort() {
    ++gState->getLinesCalls;
    Enter("GetSerialPort");
    return gState->serialLines;
}

OBR_EXPORT void OBR_SetSerialPort(int32_t lines) {
    gState->setLines = uint32_t(lines);
    Enter("SetSerialPort");
}
#endif

#ifdef PROBE_CHANNELS
OBR_EXPORT void OBR_SerialOpenChannel(int32_t channel, const char* name, int32_t nameLength,
                                      int32_t talk) {
    Record("SerialOpenChannel", {channel, nameLength, talk}).text.assign(name, size_t(nameLength));
    gState->requestOffset = 0;
    Enter("SerialOpenChannel");
}

OBR_EXPORT void OBR_SerialCloseChannel(int32_t channel) {
    Record("SerialCloseChannel", {channel});
    Enter("SerialCloseChannel");
}

OBR_EXPORT void OBR_SerialRecvData(int32_t channel, const uint8_t* data, int32_t length,
                                   int32_t last) {
    Record("SerialRecvData", {channel, length, last}).bytes.assign(data, data + length);
    Enter("SerialRecvData");
}

OBR_EXPORT int32_t OBR_SerialRequestData(int32_t channel, uint8_t* buffer, int32_t capacity,
                                         int32_t* last) {
    Record("SerialRequestData", {channel, capacity, *last});
    Enter("SerialRequestData");
    if (gState->pieces.empty()) return 0;
    const probe::tPiece piece = gState->pieces.front();
    gState->pieces.erase(gState->pieces.begin());
    for (int32_t i = 0; i < std::min(piece.count, capacity); ++i)
        buffer[i] = probe::AnswerByte(gState->requestOffset + uint32_t(i));
    if (piece.count > 0) gState->requestOffset += uint32_t(std::min(piece.count, capacity));
    *last = piece.last;
    return piece.count;
}
#endif

OBR_EXPORT void OBR_Picture(int32_t format, int32_t width, int32_t height, const uint32_t* pixels) {
    ++gState->pictureCalls;
    gState->pictureFormat = format;
    gState->pictureWidth = width;
    gState->pictureHeight = height;
    gState->picturePixels = pixels;
    Enter("Picture");
}

// The sound thread's call: counters only, no recording (the emulation thread records at
// the same time).
OBR_EXPORT void OBR_Sound(int32_t format, int32_t rate, int32_t count, const int16_t*) {
    ++gState->soundCalls;
    gState->soundFormat = format;
    gState->soundRate = rate;
    gState->soundCount = count;
    if (gState->throwing.count("Sound")) throw std::runtime_error("Sound");
}

OBR_EXPORT void OBR_InterruptChanged(int32_t line, int32_t asserted) {
    Record("InterruptChanged", {line, asserted});
    Enter("InterruptChanged");
}

OBR_EXPORT uint8_t* OBR_InitCartridge(int32_t* mode, int32_t* flags) {
    Record("InitCartridge", {*mode, *flags});
    Enter("InitCartridge");
    if (!gState->cartridgeImage) return nullptr;
    *mode = gState->cartridgeMode;
    *flags = gState->cartridgeFlags;
    return gState->cartridgeImage;
}

OBR_EXPORT int32_t OBR_GetUserPort() {
    Enter("GetUserPort");
    return gState->userPort;
}

OBR_EXPORT void OBR_SetUserPort(int32_t lines, int32_t second) {
    Record("SetUserPort", {lines, second});
    Enter("SetUserPort");
}

OBR_EXPORT void OBR_BreakPointEvent(TPluginRegisters* registers) {
    Record("BreakPointEvent", {registers->pc, registers->a, registers->x, registers->y,
                               registers->status, registers->stack, registers->flags});
    Enter("BreakPointEvent");
}

OBR_EXPORT int32_t OBR_PluginSnapshot(int32_t mode, uint8_t* data, int32_t size) {
    Record("PluginSnapshot", {mode, size, data != nullptr});
    Enter("PluginSnapshot");
    if (mode == OBR_SNAPSHOT_LOAD) {
        gState->snapshotLoadedNull = data == nullptr;
        gState->snapshotLoaded.assign(data, data + (data ? size : 0));
        return 0;
    }
    int32_t needed = int32_t(gState->snapshotBytes.size());
    if (!gState->snapshotNeeds.empty()) {
        needed = gState->snapshotNeeds.front();
        gState->snapshotNeeds.erase(gState->snapshotNeeds.begin());
    }
    const size_t n =
        std::min({gState->snapshotBytes.size(), size_t(size), size_t(std::max(needed, 0))});
    if (n) std::memcpy(data, gState->snapshotBytes.data(), n);
    return needed;
}
