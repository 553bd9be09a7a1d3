#include "frontend/config/settings_file.h"

#include <cerrno>
#include <cstdio>

#include "frontend/config/config.h"
#include "machine/state/stream.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/path.h"

namespace CPU {

namespace {

constexpr const char16_t* kFolderName = u"Ombrel";
constexpr const char16_t* kFileName = u"Ombrel.conf";

} // namespace

std::u16string SettingsFilePath(bool makeFolder) {
    std::u16string folder = platform::ConfigFolder();
    if (folder.empty()) return kFileName;
    if (folder.back() != u'/') folder += u'/';
    folder += kFolderName;
    if (makeFolder) platform::MakeFolders(folder);
    return folder + u'/' + kFileName;
}

bool ReadSettingsFile(CConfig& config) {
    const std::u16string path = SettingsFilePath(false);
    CSFile file(path.c_str());
    if (!file.IsOpen()) {
        // No file is the first run; one that is there and cannot be read is the user's,
        // and the run goes on without it.
        if (file.OpenError() != ENOENT)
            std::fprintf(
                stderr, "Ombrel: the settings file %s cannot be read (%s); the defaults are used\n",
                platform::ToUtf8(path.c_str()).c_str(), platform::FileErrorText(file.OpenError()));
        return false;
    }
    return config.LoadSettings(&file);
}

bool WriteSettingsFile(CConfig& config) {
    if (!config.IsModified()) return true;
    CSMem bytes;
    if (!config.SaveState(&bytes)) return false;
    const TBuffer data = bytes.ReadAll();
    const std::u16string path = SettingsFilePath(true);
    return platform::WriteFileReplacing(path.c_str(), data.ConstData(), data.Size());
}

} // namespace CPU
