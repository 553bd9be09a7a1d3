#pragma once

// The user's folders that programs write into.

#include <string>

namespace platform {

// The user's home: $HOME, else the home of the password entry; empty when neither names
// one. No trailing slash.
std::string HomeFolder();

// The documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs (in $XDG_CONFIG_HOME, else
// ~/.config), as xdg-user-dirs writes it ("$HOME/Documents" or an absolute path), when
// that folder exists and the user may write into it; else the home folder. No trailing slash; empty when there is no
// home either.
std::u16string DocumentsFolder();

// The folder of per-user settings: $XDG_CONFIG_HOME when it is an absolute path, else
// the home folder's ".config"; empty when there is no home either. No trailing slash.
std::u16string ConfigFolder();

// Makes the folder and any missing folder above it (mode 0777 less the umask); true when
// it exists afterwards.
bool MakeFolders(const std::u16string& path);

} // namespace platform
