#pragma once

// Where "Ombrel.conf" lives and how it is read before power-on and written at exit:
// $XDG_CONFIG_HOME/Ombrel/Ombrel.conf (default ~/.config), or "Ombrel.conf" in the current
// folder when no settings folder is known.

#include <string>

namespace CPU {

class CConfig;

// The file's path; with makeFolder the folder is created first (a failure is ignored:
// the write then fails on its own).
std::u16string SettingsFilePath(bool makeFolder);

// Reads the file into the record; false (the record as it was) when it cannot be opened.
bool ReadSettingsFile(CConfig& config);

// Writes the record when it differs from what was read or written last; an unchanged
// record leaves the file untouched. The bytes go to a temporary file beside it that is
// renamed over the old one, so a crash or a full disk never loses the settings there
// were. False when a write was needed and failed.
bool WriteSettingsFile(CConfig& config);

} // namespace CPU
