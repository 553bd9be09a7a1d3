// Snapshots as the front end takes them: the plugin block in the machine's layout, the
// pages and settings around a load, the quick snapshot of Alt+F3 and Alt+F2 and the
// "Save Snapshot" dialog.

#include "base/ascii.h"
#include "frontend/app/board_screen.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "machine/state/state_io.h"
#include "machine/state/stream.h"
#include "platform/file.h"
#include "platform/folders.h"

namespace CPU {

namespace {

const tFileFilter kSnapshotFilter = {"Ombrel Snapshot File (*.s64)", "*.s64"};
constexpr const char16_t* kQuickSnapshotName = u"snapshot.s64";
constexpr const char16_t* kSnapshotExtension = u".s64";
constexpr uint8_t kPluginDataFollows = 1;

constexpr const char* kMissingPluginWarning = "Warning: snapshot holds data of a missing plugin";
constexpr const char* kErrorLoadingSnapshot = "Error Loading Snapshot";

bool EndsWithNoCase(const std::u16string& name, const std::u16string& ending) {
    if (name.size() < ending.size()) return false;
    const size_t at = name.size() - ending.size();
    for (size_t i = 0; i < ending.size(); ++i)
        if (AsciiLower(name[at + i]) != AsciiLower(ending[i])) return false;
    return true;
}

} // namespace

// ---- the layout ------------------------------------------------------------------------

void CBoardScreen::WritePluginBlock(TStateWriter& io) {
    // A netplay state stream carries no plugin data: every peer writes the same bytes.
    IPlugin* plugins = PluginContainer();
    if (!plugins || io.Stream().HasMode()) {
        CBoard::WritePluginBlock(io);
        return;
    }
    io.U8(kPluginDataFollows);
    plugins->SaveSnapshot(&io.Stream());
}

uint32_t CBoardScreen::ReadPluginBlock(TStateReader& io) {
    IPlugin* plugins = PluginContainer();
    if (!plugins) {
        const uint32_t skipped = CBoard::ReadPluginBlock(io);
        pluginDataSkipped_ = pluginDataSkipped_ || skipped != 0;
        return skipped;
    }
    // The first plugin reads the length and its data, whichever plugin wrote them.
    uint8_t flag = 0;
    io.U8(flag);
    if (flag != 0 && io.Ok()) plugins->LoadSnapshot(&io.Stream());
    return 0;
}

bool CBoardScreen::SaveState(ISStream* stream) {
    const bool written = CBoard::SaveState(stream);
    if (IPlugin* plugins = PluginContainer()) plugins->Event(IPlugin::kEventSnapshotSaved, 0);
    return written;
}

bool CBoardScreen::LoadState(ISStream* stream) {
    pluginDataSkipped_ = false;
    if (!CBoard::LoadState(stream)) return false;
    config_.ApplyJoystickPorts();
    config_.ApplyFloppySettings(CConfig::kAllDrives);
    if (IPlugin* plugins = PluginContainer()) plugins->Event(IPlugin::kEventSnapshotLoaded, 0);
    pcTime_ = kPcTimeSyncMs;
    // Only a load that went through says what it left out.
    if (pluginDataSkipped_) ShowStatus(kMissingPluginWarning);
    return true;
}

// ---- files -----------------------------------------------------------------------------

std::u16string CBoardScreen::DocumentsFile(const char16_t* name) {
    std::u16string path = platform::DocumentsFolder();
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path + name;
}

std::u16string CBoardScreen::QuickSnapshotPath() {
    return DocumentsFile(kQuickSnapshotName);
}

bool CBoardScreen::QuickLoadSnapshot() {
    if (NetClient() && !quickSnapshot_.IsEmpty()) {
        CSMem memory(quickSnapshot_);
        return LoadState(&memory);
    }
    if (!AskSaveDiskChanges(true)) return false;
    CSFile file(QuickSnapshotPath().c_str());
    return file.IsOpen() && LoadState(&file);
}

bool CBoardScreen::SaveSnapshotFile(bool forceFile, bool dialog) {
    CSMem bytes;
    if (!forceFile && NetClient()) {
        if (!SaveState(&bytes)) return false;
        quickSnapshot_ = bytes.ReadAll();
        return !bytes.Failed();
    }
    std::u16string path = QuickSnapshotPath();
    if (dialog) {
        if (!FileDialog(path, kSnapshotFilter, "Save Snapshot", true)) return false;
        if (!EndsWithNoCase(path, kSnapshotExtension)) path += kSnapshotExtension;
    }
    // The whole snapshot first, then the file in one step: a save that fails part-way
    // never costs the snapshot that was there.
    if (!SaveState(&bytes)) return false;
    const TBuffer contents = bytes.ReadAll();
    if (bytes.Failed() || contents.IsEmpty()) return false;
    return platform::WriteFileReplacing(path.c_str(), contents.ConstData(), contents.Size());
}

bool CBoardScreen::QuickLoad() {
    const bool loaded = QuickLoadSnapshot();
    if (!loaded) ShowStatus(kErrorLoadingSnapshot);
    return loaded;
}

bool CBoardScreen::QuickSave() {
    // A drive in the middle of a transfer would be saved half-way through it.
    ISerial* drive = Cias().SerialDevice();
    if (drive && drive->GetFlag()) {
        ShowStatus("Can't Save Snapshot During Disk Access");
        return false;
    }
    const bool saved = SaveSnapshotFile(false, false);
    ShowStatus(saved ? "Snapshot Saved" : "Error Saving Snapshot");
    return saved;
}

} // namespace CPU
