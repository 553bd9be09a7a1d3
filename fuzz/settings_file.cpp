// The settings file from arbitrary bytes: the configuration page reads what fits, and
// whatever it read writes back as a file of the documented layout that reads again to
// the same stored record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/app/board_screen.h"
#include "machine/state/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CPU::CBoardScreen* board = new CPU::CBoardScreen(nullptr, nullptr, false);
    CPU::CConfig& config = board->Config();
    CPU::CSMem in;
    in.Reset(false, data, uint32_t(size));
    config.LoadSettings(&in);

    CPU::CSMem out;
    if (!config.SaveState(&out)) std::abort();
    const TBuffer bytes = out.ReadAll();
    CPU::CSettingsRecord again;
    CPU::CSMem back(bytes);
    again.LoadState(back);
    const CPU::CSettingsRecord& record = config.Record();
    for (int32_t id = 0; id < int32_t(CPU::CSettingsRecord::kStoredValues); ++id)
        if (again.Value(id) != record.Value(id)) std::abort();
    for (uint32_t slot = 0; slot < CPU::CSettingsRecord::kTexts; ++slot) {
        // A zero unit cuts a text when it is read; one read from a file never holds one.
        if (again.Text(slot) != record.Text(slot)) std::abort();
    }
    if (std::memcmp(again.KeyMap(), record.KeyMap(), 64 * sizeof(uint32_t)) != 0) std::abort();
    return 0;
}
