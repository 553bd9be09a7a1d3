// What a changed menu value does: OnValueChanged with its table of actions, and the two
// save dialogs.

#include <cstring>

#include "base/ascii.h"
#include "frontend/app/board_screen.h"
#include "frontend/config/config.h"
#include "frontend/entry/entry_values.h"
#include "machine/cia/cia.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "machine/state/stream.h"
#include "media/disk/disk64.h"
#include "net/server.h"
#include "net/socket.h"
#include "platform/file.h"

namespace CPU {

namespace {

// The tape buttons of the "Tape" folder: the board's commands.
constexpr struct {
    int32_t id;
    uint32_t command;
} kTapeButtons[] = {
    {kIdTapePlay, CBoard::kCommandTapePlay},       {kIdTapeRecord, CBoard::kCommandTapeRecord},
    {kIdTapeStop, CBoard::kCommandTapeStop},       {kIdTapeToMark, CBoard::kCommandTapeToMark},
    {kIdTapeSetMark, CBoard::kCommandTapeSetMark},
};

// "Seek Offset": counter units by value.
constexpr int32_t kSeekSteps[] = {+1, +5, +10, +20, +50, -50, -20, -10, -5, -1};

const tFileFilter kRomFilter = {"ROM Files (*.rom; *.*)", "*.rom;*.*"};
const tFileFilter kPluginFilter = {"Extension File (*.so)", "*.so"};
const tFileFilter kDiskFilter = {"Floppy Disk File (*.d64;*.g64)", "*.d64;*.g64"};
const tFileFilter kTapeFilter = {"Tape File (*.tap)", "*.tap"};
// Whether the name's last four characters are the extension, letters folded.
bool EndsWith(const std::u16string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    return name.size() >= n && AsciiEqualsNoCase(name.substr(name.size() - n).c_str(), extension);
}

// Writes what the save produced into a temporary file beside the path, renamed over it:
// a failed save leaves an older file as it was. True only when every byte went.
template <class TSave> bool SaveReplacing(const std::u16string& path, TSave save) {
    CSMem bytes(TBuffer(), path.c_str());
    bytes.Reset(true, nullptr, 0);
    if (!save(bytes) || bytes.Failed()) return false;
    const TBuffer data = bytes.ReadAll();
    return !data.IsEmpty() &&
           platform::WriteFileReplacing(path.c_str(), data.ConstData(), data.Size());
}

} // namespace

bool CConfig::OnValueChanged(int32_t id, int32_t value, const uint32_t* data) {
    record_.SetValue(id, value);
    if (id >= kIdButton1 && id <= kIdButton8) {
        record_.PackButton(uint32_t(id - kIdButton1), value);
        return true;
    }
    for (const auto& b : kTapeButtons) {
        if (b.id != id) continue;
        board_.Command(b.command);
        Close();
        return true;
    }
    if (id >= kIdRomKernal && id <= kIdPlugin) {
        ChooseFile(id, value);
        return true;
    }
    switch (id) {
    case kIdBack: stepBack_ = true; break;
    case kIdHelp:
        ApplyAll();
        ShowHelp();
        break;
    case kIdLoadFile:
        // The page's loader asks about changed disks, offers its dialog and closes the
        // page before what was chosen goes in.
        board_.FrameDone();
        loader_.OpenFiles(nullptr, 0);
        break;
    case kIdGameExe: board_.BuildGameExe(); break;
    case kIdSaveDisk: SaveDiskDialog(); break;
    case kIdModifyDisk:
        Close();
        board_.OpenDiskModPage(kFirstDrive, -1);
        break;
    case kIdSeekSet: {
        const int32_t step = record_.Value(kIdSeekOffset);
        if (ITape* tape = cia_.Tape(); tape && step >= 0 && step < int32_t(std::size(kSeekSteps)))
            tape->Seek(kSeekSteps[step], true);
        Close();
        break;
    }
    case kIdSaveTape: SaveTapeDialog(); break;
    case kIdTapeSound:
        // Play without a tape makes one only with bit 1; the WAV recording of the tape
        // sound has no path of its own here to empty.
        CBoard::SetTapeFlags((value & 1) != 0, value >= 2);
        break;
    case kIdKeys:
        if (data) record_.SetKeyMap(data);
        break;
    case kIdServer: SwitchServer(value != 0); break;
    case kIdJoinGame:
        Close();
        board_.ConnectNet(nullptr, 0, nullptr);
        break;
    default: break; // the value takes effect at the next ApplyAll
    }
    return true;
}

intptr_t CConfig::CloseForMedium(intptr_t) {
    Close();
    return 0;
}

void CConfig::ChooseFile(int32_t id, int32_t value) {
    const uint32_t slot = uint32_t(id - kIdRomKernal);
    if (value == 1) {
        board_.FrameDone();
        std::u16string path;
        const bool rom = id != kIdPlugin;
        if (board_.FileDialog(path, rom ? kRomFilter : kPluginFilter,
                              rom ? "Choose a ROM File" : "Choose an Extension", false)) {
            record_.SetText(slot, path);
        } else {
            // Cancelled: the built-in image (or no plugin) again.
            record_.SetText(slot, std::u16string());
            record_.SetValue(id, 0);
        }
    } else {
        record_.SetText(slot, std::u16string());
    }
    if (id != kIdPlugin) return;
    const std::u16string& plugin = record_.Text(kSlotPlugin);
    if (!board_.LoadPlugin(plugin.empty() ? nullptr : plugin.c_str(), true)) {
        record_.SetText(kSlotPlugin, std::u16string());
        record_.SetValue(kIdPlugin, 0);
    }
}

void CConfig::SwitchServer(bool on) {
    Ombrel::TEntryValues& values = Ombrel::ProcessEntryValues();
    if (!on) {
        if (!values.builtInServer) return;
        board_.DisconnectNet();
        delete values.builtInServer;
        values.builtInServer = nullptr;
        return;
    }
    if (!values.builtInServer) {
        auto* server = new OmbrelNET::CNetServer();
        if (!server->Start(tSocketAddressInet("0.0.0.0", serverPort_), nullptr, 0)) {
            // A port in use: no server, and nothing to connect to.
            delete server;
            record_.SetValue(kIdServer, 0);
            board_.ShowStatus("Error Starting Server");
            return;
        }
        values.builtInServer = server;
    }
    // Port 0 is the netplay default, the server's own port.
    board_.ConnectNet("127.0.0.1", serverPort_ == kServerPort ? 0 : serverPort_, nullptr);
}

void CConfig::SaveDiskDialog() {
    ISerial* drive = board_.GetDevice(kFirstDrive);
    Disk64* disk = drive && drive->GetType() == ISerial::kType1541
                       ? static_cast<Disk64*>(drive->Medium(ISerial::kMediumDisk))
                       : nullptr;
    if (!disk) {
        board_.ShowStatus("No Disk Available");
        Close();
        return;
    }
    const char* extension = disk->SectorImage().IsEmpty() ? ".g64" : ".d64";
    board_.FrameDone();
    std::u16string path = u"MyDisk";
    for (const char* c = extension; *c; ++c)
        path += char16_t(*c);
    if (board_.FileDialog(path, kDiskFilter, "Save Current Disk", true)) {
        if (!EndsWith(path, ".d64") && !EndsWith(path, ".g64"))
            for (const char* c = extension; *c; ++c)
                path += char16_t(*c);
        const bool saved = SaveReplacing(path, [&](CSMem& out) { return disk->Save(out); });
        board_.ShowStatus(saved ? "Disk Saved" : "Error Saving Disk");
    }
    Close();
}

void CConfig::SaveTapeDialog() {
    ITape* tape = cia_.Tape();
    if (!tape) {
        board_.ShowStatus("No Tape Available");
        Close();
        return;
    }
    board_.FrameDone();
    std::u16string path = u"MyTape.tap";
    if (board_.FileDialog(path, kTapeFilter, "Save Current Tape", true)) {
        if (!EndsWith(path, ".tap")) path += u".tap";
        const bool saved = SaveReplacing(path, [&](CSMem& out) { return tape->Save(&out); });
        board_.ShowStatus(saved ? "Tape Saved" : "Error Saving Tape");
    }
    Close();
}

} // namespace CPU
