#pragma once

// The desktop's file dialogs: zenity, else kdialog, found on PATH and started with an
// argument list (never through a shell, so no name or title can become a command). With
// no display, or with neither program, a dialog answers "cancelled" at once, so nothing
// ever blocks a run without a window.

#include <string>
#include <vector>

namespace platform {

struct tFileDialog {
    bool save = false; // a save dialog asks before it overwrites
    std::string title;
    std::string filterName;            // "ROM Files (*.rom; *.*)"
    std::vector<std::string> patterns; // "*.rom", "*.*"
    std::string proposedName;          // the save dialog's starting name
};

// The chosen path (UTF-8), or empty when the dialog was cancelled or could not be shown.
// An open dialog's answer must name an existing file: anything else counts as cancelled.
std::string RunFileDialog(const tFileDialog& dialog);

// The argument lists the two programs are started with (for tests).
std::vector<std::string> ZenityArguments(const tFileDialog& dialog);
std::vector<std::string> KdialogArguments(const tFileDialog& dialog);

} // namespace platform
