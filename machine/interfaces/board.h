#pragma once

// CPU::IBoard: everything the message loop drives. The machine is one (kind 1); every
// full-screen page drawn over it is another. The board keeps one active page: the loop
// gives time to the machine, and all window input goes to the active page.

#include <cstdint>

class TString;

namespace CPU {

class ISStream;

// Dropped files: UTF-16 paths.
struct tFileList {
    const TString* paths = nullptr;
    uint32_t count = 0;
};

class IBoard {
public:
    // Page kinds.
    static constexpr uint32_t kKindMachine = 1;
    static constexpr uint32_t kKindGameList = 2;
    static constexpr uint32_t kKindConfiguration = 3;
    static constexpr uint32_t kKindDiskBox = 4;
    static constexpr uint32_t kKindPlugins = 5;
    static constexpr uint32_t kKindNetClient = 6;
    static constexpr uint32_t kKindNetwork = 7;
    static constexpr uint32_t kKindTune = 8;
    static constexpr uint32_t kKindDummy = 9;
    static constexpr uint32_t kKindDiskEditor = 10;
    static constexpr uint32_t kKindDiskBrowser = 11;
    static constexpr uint32_t kKindSnapshots = 12;

    virtual ~IBoard() = default;

    // false ends the message loop.
    virtual bool Run(uint32_t ms) = 0;
    virtual uint32_t Kind() = 0;
    virtual void KeyDown(uint32_t virtualKey) { (void)virtualKey; }
    virtual void KeyUp(uint32_t virtualKey) { (void)virtualKey; }
    virtual void Char(uint32_t character) { (void)character; }
    // Screen pixels; column and row of the text cell under the pointer, -1 outside.
    virtual void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) {
        (void)x, (void)y, (void)column, (void)row, (void)keys;
    }
    // button: 0 left, 1 middle, 2 right.
    virtual void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                             uint32_t keys) {
        (void)x, (void)y, (void)column, (void)row, (void)button, (void)keys;
    }
    virtual void OnMouseUp(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                           uint32_t keys) {
        (void)x, (void)y, (void)column, (void)row, (void)button, (void)keys;
    }
    virtual void OnDoubleClick(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                               uint32_t keys) {
        (void)x, (void)y, (void)column, (void)row, (void)button, (void)keys;
    }
    virtual bool Command(uint32_t id) {
        (void)id;
        return false;
    }
    virtual void OpenDroppedFiles(const tFileList& files) { (void)files; }
    // true: the page finished the frame itself.
    virtual bool FrameTick() { return false; }
    virtual void Sleep(uint32_t ms);
    virtual bool LoadState(ISStream* stream) {
        (void)stream;
        return false;
    }
    virtual bool SaveState(ISStream* stream) {
        (void)stream;
        return false;
    }
    // true keeps this page active.
    virtual bool OnSwitchRequest(IBoard* next) {
        (void)next;
        return false;
    }
    virtual bool IsSame(IBoard* other) { return other == this; }
    // true: became active; false: stops being active.
    virtual void Activated(bool active) { (void)active; }
};

} // namespace CPU
