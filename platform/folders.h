#pragma once

// The user's folders, as the XDG base-directory rules name them.

#include <string>

namespace platform {

// The folder of per-user settings: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config; empty when neither is known. No separator at the end.
std::u16string ConfigFolder();

// Makes the folder and any missing folder above it (mode 0777 less the umask); true when
// it exists afterwards.
bool MakeFolders(const std::u16string& path);

} // namespace platform
