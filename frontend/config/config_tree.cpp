// The configuration menu's tree, in display order, and its opening.

#include "frontend/app/board_screen.h"
#include "frontend/config/config.h"
#include "frontend/config/config_keys.h"
#include "frontend/entry/entry_values.h"

namespace CPU {

namespace {

// Port sources of "Port 1" and "Port 2"; the extension ports only while plugins exist.
const TTextList kPortTexts = {
    "Off",        "Key Set 1",   "Key Set 2",        "Joystick Port 1", "Joystick Port 2",
    "Mouse 1351", "Auto Select", "Extension Port 1", "Extension Port 2"};
const TTextList kButtonFunctions = {"Off",        "FIRE BUTTON",     "Quick Save",
                                    "Quick Load", "Toggle Speed",    "Space Key",
                                    "Enter Key",  "Paddle Button X", "Paddle Button Y"};
const TTextList kOffOn = {"Off", "On"};
const TTextList kInternFile = {"Intern", "File"};
const TTextList kAction = {""};

struct tBuilder {
    IConfig* config;

    static CConfigEntry* Add(CConfigEntry* parent, const char* name, int32_t id, TTextList values) {
        return CConfigEntry::AddChild(
            parent, std::make_unique<CConfigEntry>(name, id, std::move(values), nullptr));
    }
    // A folder; every folder but the root and "Keys" begins with "..".
    static CConfigEntry* Folder(CConfigEntry* parent, const char* name, bool back = true) {
        CConfigEntry* folder = Add(parent, name, 0, {});
        if (back) Add(folder, "..", kIdBack, kAction);
        return folder;
    }
    static void Action(CConfigEntry* parent, const char* name, int32_t id) {
        Add(parent, name, id, kAction);
    }
};

} // namespace

TTextList PortTexts(bool withPlugins) {
    const size_t n =
        withPlugins ? size_t(CConfig::kPortSources) : size_t(CConfig::kPortSourcesWithoutPlugins);
    return TTextList(kPortTexts.begin(), kPortTexts.begin() + ptrdiff_t(n));
}

std::unique_ptr<CConfigEntry> BuildConfigTree(IConfig* config, const uint32_t keyMap[64]) {
    using B = tBuilder;
    auto tree = std::make_unique<CConfigEntry>("Configuration", 0, TTextList{}, config);
    CConfigEntry* root = tree.get();
    B::Action(root, "Help", kIdHelp);
    B::Action(root, "Load File", kIdLoadFile);

    CConfigEntry* joystick = B::Folder(root, "Joystick");
    B::Add(joystick, "Port 1", kIdPort1, kPortTexts);
    B::Add(joystick, "Port 2", kIdPort2, kPortTexts);
    CConfigEntry* buttons = B::Folder(joystick, "Joystick Buttons");
    for (int32_t k = 0; k < int32_t(CSettingsRecord::kButtons); ++k)
        B::Add(buttons, ("Button " + std::to_string(k + 1)).c_str(), kIdButton1 + k,
               kButtonFunctions);
    B::Add(joystick, "Main Switch (F5)", kIdMainSwitch, {"Off", "On", "Toggled"});

    CConfigEntry* keys = B::Folder(root, "Keys", false);
    CConfigEntry::AddChild(keys, std::make_unique<CConfigEntryKeys>("", kAction, keyMap));

    CConfigEntry* graphic = B::Folder(root, "Graphic");
    B::Add(graphic, "Palette", kIdPalette, {"1", "2"});
    B::Add(graphic, "Keep Aspect Ratio", kIdKeepAspect, kOffOn);
    B::Add(graphic, "Frames Per Second", kIdFramesPerSecond, {"25", "50"});
    B::Add(graphic, "Hide Border", kIdHideBorder, kOffOn);

    CConfigEntry* sound = B::Folder(root, "Sound");
    B::Add(sound, "Volume", kIdVolume, {"Off", "20%", "40%", "60%", "80%", "100%"});
    B::Add(sound, "Dual SID", kIdDualSid, kOffOn);
    B::Add(sound, "Tape Sound", kIdTapeSound, kOffOn);

    CConfigEntry* floppy = B::Folder(root, "Floppy");
    B::Action(floppy, "Save Current Disk", kIdSaveDisk);
    B::Action(floppy, "Modify Current Disk", kIdModifyDisk);
    B::Add(floppy, "Function Keys", kIdFunctionKeys, kOffOn);
    B::Add(floppy, "Write Protection", kIdWriteProtection, {"Off", "Disk Notch", "Full"});
    B::Add(floppy, "Fast Loading", kIdFastLoading, {"Off", "Compatible", "Super Fast"});
    B::Add(floppy, "Idle Mode", kIdIdleMode, kOffOn);

    CConfigEntry* tape = B::Folder(root, "Tape");
    B::Action(tape, "Press Play Button", kIdTapePlay);
    B::Action(tape, "Press Record & Play Button", kIdTapeRecord);
    B::Action(tape, "Press Stop Button", kIdTapeStop);
    B::Action(tape, "Press Rewind Button (Zero)", kIdTapeToMark);
    B::Action(tape, "Press Reset Counter (Zero)", kIdTapeSetMark);
    B::Add(tape, "Seek Offset", kIdSeekOffset,
           {"+1", "+5", "+10", "+20", "+50", "-50", "-20", "-10", "-5", "-1"});
    B::Action(tape, "Seek Set Offset", kIdSeekSet);
    B::Action(tape, "Save Current Tape", kIdSaveTape);

    CConfigEntry* network = B::Folder(root, "Network");
    B::Action(network, "Join a Game", kIdJoinGame);
    B::Add(network, "Game Host Server", kIdServer, kOffOn);

    CConfigEntry* misc = B::Folder(root, "Misc");
    B::Add(misc, "Printer", kIdPrinter, {"Off", "MPS-801"});
    B::Add(misc, "Sync PC Time", kIdSyncPcTime, {"Off", "CIA1", "CIA2", "CIA1+2"});
    B::Add(misc, "Modification Alert", kIdModificationAlert, kOffOn);
    B::Action(misc, "Create Game Exe", kIdGameExe);

    CConfigEntry* extended = B::Folder(root, "Extended");
    B::Add(extended, "ROM Kernal", kIdRomKernal, kInternFile);
    B::Add(extended, "ROM Basic", kIdRomBasic, kInternFile);
    B::Add(extended, "ROM Char", kIdRomChar, kInternFile);
    B::Add(extended, "ROM Floppy", kIdRomFloppy, kInternFile);
    B::Add(extended, "Fast Startup", kIdFastStartup, kOffOn);
    B::Add(extended, "RAM Extension", kIdRamExtension,
           {"Off", "REU1750 2MB", "REU1750 512kB", "GeoRAM 2MB"});
    CConfigEntry* dll = B::Folder(extended, "Extension Dll");
    B::Add(dll, "Loaded", kIdPlugin, {"Off", "File"});

    root->MoveSelection(0);
    return tree;
}

CConfigEntry* FindEntry(CConfigEntry* entry, int32_t id) {
    if (!entry) return nullptr;
    if (entry->Id() == id) return entry;
    for (size_t i = 0; i < entry->ChildCount(); ++i)
        if (CConfigEntry* found = FindEntry(entry->Child(i), id)) return found;
    return nullptr;
}

void CConfig::BuildTree() {
    root_ = BuildConfigTree(this, record_.KeyMap());
    ports_[0] = FindEntry(root_.get(), kIdPort1);
    ports_[1] = FindEntry(root_.get(), kIdPort2);
}

void CConfig::BuildMenu() {
    help_ = false;
    closing_ = false;
    if (!root_) BuildTree();
    const size_t ports =
        board_.PluginContainer() ? size_t(kPortSources) : size_t(kPortSourcesWithoutPlugins);
    for (CConfigEntry* port : ports_)
        port->SetValues(PortTexts(ports == size_t(kPortSources)));
    record_.SetValue(kIdServer, Ombrel::ProcessEntryValues().builtInServer ? 1 : 0);
    root_->Draw(*screen_, 0);
}

} // namespace CPU
