#include "frontend/menus/plugin_page.h"

#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "machine/board/board.h"
#include "machine/board/page_colours.h"
#include "platform/virtual_keys.h"

namespace CPU {

namespace {

using namespace platform::virtual_keys;
using namespace page_colours;

// The accelerator commands F10 and F11 arrive as.
constexpr uint32_t kCommandF10 = 32786;
constexpr uint32_t kCommandF11 = 32788;
constexpr uint32_t kRightButton = 2;

std::string Cut(std::string text) {
    if (text.size() > CPluginConf::kMaxLineLength) text.resize(CPluginConf::kMaxLineLength);
    return text;
}

} // namespace

TPlugin* CPluginConf::Shown() {
    return TPluginContainer::Instance().GetPlugin(pluginIndex_);
}

void CPluginConf::Refresh() {
    pluginIndex_ = 0;
    BuildLines();
    BuildPage(0);
}

int32_t CPluginConf::DeviceState(uint8_t* number) {
    TPlugin* plugin = Shown();
    if (!plugin || !plugin->IsSerialDevice()) return -1;
    const uint8_t n = uint8_t(plugin->DeviceNumber());
    if (number) *number = n;
    ISerial* device = board_.GetDevice(n);
    return device && device->GetType() == ISerial::kTypePlugin ? 1 : 0;
}

std::string CPluginConf::FormatItem(const TPlugin& plugin, uint32_t item) const {
    const TPluginConfigItem& it = plugin.Item(item);
    // The plugin's own index is not trusted: outside its values it shows no value.
    const bool valid = it.selected >= 0 && it.selected < it.valueCount;
    return Cut(it.name + ":" + (valid ? it.values[it.selected] : std::string()));
}

void CPluginConf::BuildLines() {
    lines_ = {"Exit", "Unload Plugin"};
    uint8_t number = 0;
    switch (DeviceState(&number)) {
    case 1: lines_.push_back("Serial Device " + std::to_string(number) + " Connected"); break;
    case 0: lines_.push_back("Serial Device Disconnected"); break;
    default: break;
    }
    headerCount_ = int32_t(lines_.size());
    TPlugin* plugin = Shown();
    if (!plugin) return;
    plugin->Configure(false);
    for (uint32_t i = 0; i < plugin->ItemCount(); ++i)
        lines_.push_back(FormatItem(*plugin, i));
}

void CPluginConf::BuildPage(int32_t selected) {
    CVic& vic = board_.Vic();
    vic.FillScreen(kBlue);
    const std::string title = "PLUGIN " + std::to_string(pluginIndex_ + 1);
    vic.DrawText(title.c_str(), kLineColumn, kTitleRow, kYellow, kBlue, false);
    const TPlugin* plugin = Shown();
    const std::string name = plugin ? plugin->Name() : std::string();
    const std::string version = "Version:" + (plugin ? plugin->Version() : std::string());
    vic.DrawText(Cut(name).c_str(), kLineColumn, kNameRow, kCyan, kBlue, false);
    vic.DrawText(Cut(version).c_str(), kLineColumn, kVersionRow, kCyan, kBlue, false);
    for (size_t i = 0; i < lines_.size(); ++i)
        vic.DrawText(lines_[i].c_str(), kLineColumn, kFirstLineRow + 2 * int32_t(i), kWhite, kBlue,
                     false);
    selected_ = selected;
    if (selected_ >= 0 && size_t(selected_) < lines_.size())
        vic.DrawText(lines_[size_t(selected_)].c_str(), kLineColumn, kFirstLineRow + 2 * selected_,
                     kWhite, kRed, false);
    board_.FrameDone();
}

void CPluginConf::KeyDown(uint32_t key) {
    const int32_t count = int32_t(lines_.size());
    switch (key) {
    case kVkEscape:
    case kVkLeft: board_.CloseMenu(); break;
    case kVkDown:
        if (selected_ + 1 < count) BuildPage(selected_ + 1);
        break;
    case kVkUp:
        if (selected_ > 0) BuildPage(selected_ - 1);
        break;
    case kVkControl:
    case kVkReturn:
    case kVkSpace:
        if (Activate(selected_, -1)) board_.CloseMenu();
        break;
    case kVkPrior:
    case kVkNext:
        if (key == kVkPrior && pluginIndex_ > 0) --pluginIndex_;
        if (key == kVkNext && TPluginContainer::Instance().GetPlugin(pluginIndex_ + 1))
            ++pluginIndex_;
        BuildLines();
        BuildPage(0);
        break;
    default:
        if (key >= kVkF4 && key <= kVkF11 && selected_ == kDeviceLine &&
            headerCount_ > kDeviceLine) {
            if (Activate(kDeviceLine, int32_t(key - kFunctionKeyToNumber))) board_.CloseMenu();
        }
        break;
    }
}

void CPluginConf::OnMouseMove(int32_t, int32_t, int32_t, int32_t row, uint32_t) {
    if (row == -1 || row < kFirstLineRow) return;
    const int32_t k = row - kFirstLineRow;
    if (k % 2 != 0) return;
    const int32_t line = k / 2;
    if (line < int32_t(lines_.size()) && line != selected_) BuildPage(line);
}

void CPluginConf::OnMouseDown(int32_t, int32_t, int32_t, int32_t row, uint32_t button, uint32_t) {
    if (button == kRightButton) {
        board_.CloseMenu();
        return;
    }
    // The line under the pointer was selected by the last move; a click between two lines
    // activates that one.
    if (row != -1 && row >= kFirstLineRow && row - kFirstLineRow < 2 * int32_t(lines_.size()))
        KeyDown(kVkReturn);
}

bool CPluginConf::Command(uint32_t id) {
    if (id == kCommandF10) {
        KeyDown(kVkF10);
        return true;
    }
    if (id == kCommandF11) {
        KeyDown(kVkF11);
        return true;
    }
    return false;
}

void CPluginConf::FreeNumber(uint8_t number) {
    board_.DiskBox().InsertFile(number);
    board_.Cias().AttachSerialDevice(0, number);
}

void CPluginConf::Connect(TPlugin& plugin, uint8_t number) {
    FreeNumber(number);
    plugin.SetDeviceNumber(number);
    board_.MountOnDrive(ISerial::kTypePlugin, TPluginContainer::kDeviceNumber);
}

bool CPluginConf::Activate(int32_t line, int32_t number) {
    if (line == 0) return true; // "Exit"
    if (line == 1) {
        // "Unload Plugin" unloads them all.
        board_.LoadPlugin(nullptr, true);
        return true;
    }
    TPlugin* plugin = Shown();
    if (plugin && line == kDeviceLine && headerCount_ > kDeviceLine) {
        uint8_t old = 0;
        const bool connected = DeviceState(&old) == 1;
        if (number >= 0) {
            if (connected) FreeNumber(old);
            Connect(*plugin, uint8_t(number));
        } else if (connected) {
            FreeNumber(old);
        } else {
            Connect(*plugin, uint8_t(plugin->DeviceNumber()));
        }
    } else if (plugin && line >= headerCount_ &&
               uint32_t(line - headerCount_) < plugin->ItemCount()) {
        TPluginConfigItem& item = plugin->Item(uint32_t(line - headerCount_));
        if (item.valueCount > 0) {
            // An index the plugin left outside its values starts over at the first.
            const int32_t current =
                item.selected >= 0 && item.selected < item.valueCount ? item.selected : -1;
            item.selected = (current + 1) % item.valueCount;
            plugin->Configure(true);
        }
    }
    BuildLines();
    BuildPage(line);
    return false;
}

} // namespace CPU
