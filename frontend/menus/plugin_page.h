#pragma once

// CPU::CPluginConf: the full-screen page (kind 5) of the loaded plugins, one plugin at a
// time: its number, name and version, a line to leave, a line to unload the plugins, for a
// plugin that is a serial device a line that connects or disconnects it and picks its
// device number (F4-F11), and one line per configuration item ("name:value"), which Enter
// steps through the item's values. Page Up and Page Down go to the other plugins. The
// board opens it from the toolbar's plugin button, which exists while plugins are loaded.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/interfaces/board.h"

namespace CPU {

class CBoard;
class TPlugin;

class CPluginConf : public IBoard {
public:
    static constexpr uint32_t kMaxLineLength = 63;
    // The lines start at this row, one every second row, at this column.
    static constexpr int32_t kFirstLineRow = 10;
    static constexpr int32_t kLineColumn = 4;
    static constexpr int32_t kTitleRow = 0, kNameRow = 3, kVersionRow = 5;
    // The device line is the third line when there is one.
    static constexpr int32_t kDeviceLine = 2;
    // F4-F11 give device numbers 4-11: the key less this.
    static constexpr uint32_t kFunctionKeyToNumber = 111;

    explicit CPluginConf(CBoard& board) : board_(board) {}

    // ---- IBoard ----
    bool Run(uint32_t) override { return true; } // the machine does not run
    uint32_t Kind() override { return kKindPlugins; }
    void KeyDown(uint32_t key) override;
    void OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                     uint32_t keys) override;
    // F10 and F11 are accelerator keys: they arrive as these commands.
    bool Command(uint32_t id) override;
    bool FrameTick() override { return false; }

    // Before the board shows the page: the first plugin, "Exit" selected.
    void Refresh();
    void BuildLines();
    void BuildPage(int32_t selected);
    // "name:value" of an item, cut to 63 characters.
    std::string FormatItem(const TPlugin& plugin, uint32_t item) const;
    // -1: the plugin is no serial device; 1 its device is on the bus (number set); 0 not.
    int32_t DeviceState(uint8_t* number);
    // Acts on a line (number: F4-F11's device number, or -1); true when the page is to
    // be left.
    bool Activate(int32_t line, int32_t number);

    const std::vector<std::string>& Lines() const { return lines_; }
    int32_t Selected() const { return selected_; }
    int32_t HeaderCount() const { return headerCount_; }
    int32_t PluginIndex() const { return pluginIndex_; }

private:
    TPlugin* Shown();
    // Whatever stands at the number leaves the bus; a disk of the disk box goes back into
    // its entry first.
    void FreeNumber(uint8_t number);
    void Connect(TPlugin& plugin, uint8_t number);

    CBoard& board_;
    std::vector<std::string> lines_;
    int32_t selected_ = 0;
    int32_t headerCount_ = 0;
    int32_t pluginIndex_ = 0;
};

} // namespace CPU
