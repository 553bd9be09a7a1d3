// The open and save dialogs of the front end. They belong to the emulator's window: a run
// without one chooses nothing and never waits.

#include "frontend/app/board_screen.h"
#include "platform/path.h"

namespace CPU {

namespace {

std::vector<std::u16string> RunDialog(IWindow* window, platform::FileDialogMode mode,
                                      const tFileFilter& filter, const char* title,
                                      const std::u16string& name) {
    if (!window || !window->Handle()) return {};
    platform::tFileDialog dialog;
    dialog.mode = mode;
    dialog.title = title ? title : "";
    dialog.filter = filter;
    dialog.proposedName = platform::ToUtf8(name.data(), name.size());
    return platform::RunFileDialog(dialog);
}

} // namespace

bool CBoardScreen::FileDialog(std::u16string& path, const tFileFilter& filter, const char* title,
                              bool save) {
    if (!save) path.clear();
    const std::vector<std::u16string> chosen =
        RunDialog(Window(), save ? platform::FileDialogMode::Save : platform::FileDialogMode::Open,
                  filter, title, save ? path : std::u16string());
    if (chosen.empty()) return false;
    path = chosen.front();
    return true;
}

uint32_t CBoardScreen::MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                                       const tFileFilter& filter, const char* title) {
    paths.clear();
    if (max == 0) return 0;
    std::vector<std::u16string> chosen =
        RunDialog(Window(), platform::FileDialogMode::OpenMultiple, filter, title, {});
    if (chosen.size() > max) chosen.resize(max);
    paths = std::move(chosen);
    return uint32_t(paths.size());
}

} // namespace CPU
