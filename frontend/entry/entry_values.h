#pragma once

// The values the command line leaves for the rest of the program: the entry text (also
// handed to plugins), and the cycle limit and exit-screenshot path that the warp loop
// reads. One set per process, filled by main; tests build their own.

#include <cstdint>
#include <string>

namespace OmbrelNET {
class CNetServer;
}

namespace Ombrel {

struct TEntryValues {
    // Plain tokens after the start file, joined by blanks. Kept whole: the buffer of
    // 511 characters that once held it would cut a long text.
    std::u16string entryText;
    // Emulated cycles the warp loop may run; 0 means no limit.
    uint32_t cycleLimit = 0;
    // Where the warp loop saves the last frame as PNG; empty: nowhere.
    std::u16string exitScreenshotPath;
    // The game server started inside the emulator (the menu's "Game Host Server"), owned;
    // null while none runs.
    OmbrelNET::CNetServer* builtInServer = nullptr;
};

TEntryValues& ProcessEntryValues();

} // namespace Ombrel
