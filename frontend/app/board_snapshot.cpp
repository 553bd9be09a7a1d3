// Snapshot files of the front end: the documents folder's quick snapshot file and the
// "Save Snapshot" dialog.

#include "base/ascii.h"
#include "frontend/app/board_screen.h"
#include "platform/file.h"
#include "platform/folders.h"

namespace CPU {

namespace {

const tFileFilter kSnapshotFilter = {"Ombrel Snapshot File (*.s64)", "*.s64"};
constexpr const char16_t* kQuickSnapshotName = u"snapshot.s64";
constexpr const char* kSnapshotExtension = ".s64";

bool EndsWithNoCase(const std::u16string& name, const char* ending) {
    const size_t n = std::char_traits<char>::length(ending);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(name[name.size() - n + i]) != char16_t(AsciiLower(ending[i]))) return false;
    return true;
}

} // namespace

std::u16string CBoardScreen::DocumentsFile(const char16_t* name) {
    std::u16string path = platform::DocumentsFolder();
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path + name;
}

bool CBoardScreen::SaveSnapshotFile(bool forceFile, bool dialog) {
    (void)forceFile;
    std::u16string path = DocumentsFile(kQuickSnapshotName);
    if (dialog) {
        if (!FileDialog(path, kSnapshotFilter, "Save Snapshot", true)) return false;
        if (!EndsWithNoCase(path, kSnapshotExtension)) path += u".s64";
    }
    // The whole snapshot first, then the file in one step: a save that fails part-way never
    // costs the snapshot that was there.
    CSMem bytes;
    bytes.Reset(true, nullptr, 0);
    if (!SaveState(&bytes) || bytes.Failed()) return false;
    const TBuffer contents = bytes.ReadAll();
    return !contents.IsEmpty() &&
           platform::WriteFileReplacing(path.c_str(), contents.ConstData(), contents.Size());
}

} // namespace CPU
