// The configuration page: keys and the mouse move through the tree, the help screen,
// leaving the page.

#include <algorithm>

#include "frontend/app/board_screen.h"
#include "frontend/config/config.h"
#include "machine/cia/cia_tod.h"
#include "machine/vic/vic.h"
#include "ombrel_version.h"
#include "platform/virtual_keys.h"

namespace CPU {

namespace {

using namespace platform::virtual_keys;

constexpr uint32_t kLeftButton = 0;

// Device mask bits of the board's "devices" answer.
constexpr uint32_t kDeviceTape = 1u << 1;
constexpr uint32_t kDeviceCartridge = 1u << 16;
constexpr uint32_t kFirstPrinter = 4, kLastPrinter = 7;
constexpr uint32_t kFirstFloppy = 8, kLastFloppy = 11;

// The mask bits first..last.
constexpr uint32_t Bits(uint32_t first, uint32_t last) {
    return ((2u << last) - 1) & ~((1u << first) - 1);
}

struct tHelpLine {
    int32_t column, row;
    const char* text;
};
constexpr tHelpLine kHelpLines[] = {
    {4, 0, "Esc       - Run/Stop (+Shift - Reset)"},
    {4, 2, "F1-F5     - Floppy Keys"},
    {4, 4, "F9        - Configuration"},
    {4, 6, "F10       - Load File"},
    {4, 8, "F12       - Network Chat"},
    {4, 11, "Alt+F1    - This Help"},
    {4, 13, "Alt+F2    - Quick Load"},
    {4, 15, "Alt+F3    - Quick Save"},
    {4, 17, "Alt+F4    - CPU High/Normal Speed"},
    {4, 19, "Alt+F5    - Toggle Joystick Ports"},
    {4, 21, "Alt+F6    - Tape Play Key (Crt Freeze)"},
    {4, 23, "Alt+F7    - Unload All Devices"},
};
constexpr tHelpLine kHelpTitle = {16, -2, "Help"};
constexpr int32_t kDeviceLineColumn = 1, kDeviceLineRow = 26;
constexpr int32_t kClosingColumn1 = 1, kClosingRow1 = 28;
constexpr int32_t kClosingColumn2 = 10, kClosingRow2 = 29;
constexpr const char* kClosingLine2 = "A Commodore 64 emulator";

// " Prt4-6", " Floppy8-9": the lowest and, when more are set, the highest of the bits.
void AppendRange(std::string& line, const char* name, uint32_t mask, uint32_t first,
                 uint32_t last) {
    int32_t low = -1, high = -1;
    for (uint32_t n = first; n <= last; ++n) {
        if (!(mask >> n & 1)) continue;
        if (low < 0) low = int32_t(n);
        high = int32_t(n);
    }
    if (low < 0) return;
    line += ' ';
    line += name;
    line += std::to_string(low);
    if (high != low) {
        line += '-';
        line += std::to_string(high);
    }
}

} // namespace

void CConfig::TVicScreen::FillScreen(int32_t colour) {
    vic_.FillScreen(colour);
}

void CConfig::TVicScreen::DrawText(const char* text, int32_t column, int32_t row,
                                   int32_t foreground, int32_t background) {
    // The character ROM's second half: lower and upper case.
    vic_.DrawText(text, column, row, foreground, background, false);
}

void CConfig::TVicScreen::FrameDone() {
    board_.FrameDone();
}

void CConfig::SetTimeOfDaySource(ITimeOfDaySource* source) {
    timeSource_ = source;
}

uint32_t CConfig::TimeOfDay() {
    return (timeSource_ ? *timeSource_ : SystemTimeOfDay()).TimeOfDayMs();
}

void CConfig::KeyDown(uint32_t key) {
    if (help_) {
        if (key != kVkShift && key != kVkControl) board_.CloseMenu();
        return;
    }
    if (!root_) return;
    switch (key) {
    case kVkEscape:
    case kVkF9:
        ApplyAll();
        board_.CloseMenu();
        return;
    case kVkReturn:
    case kVkRight:
        stepBack_ = false;
        root_->Step(+1);
        // ".." asked to close its folder.
        if (stepBack_) root_->Step(-1);
        break;
    case kVkLeft: root_->Step(-1); break;
    case kVkUp: root_->MoveSelection(-1); break;
    case kVkDown: root_->MoveSelection(+1); break;
    default: root_->KeyDown(key); break;
    }
    Redraw();
}

void CConfig::OnMouseMove(int32_t, int32_t, int32_t column, int32_t row, uint32_t) {
    if (help_ || !root_) return;
    root_->HitTest(column, row);
    Redraw();
}

void CConfig::OnMouseDown(int32_t, int32_t, int32_t column, int32_t row, uint32_t button,
                          uint32_t) {
    if (help_) {
        // Both times within the day; the time since the drawing counts across midnight.
        const uint32_t now = TimeOfDay();
        if (now < kDayMs && helpShownMs_ < kDayMs &&
            (now + kDayMs - helpShownMs_) % kDayMs >= kHelpClickMs)
            board_.CloseMenu();
        return;
    }
    if (!root_) return;
    if (button == kLeftButton) {
        if (root_->HitTest(column, row)) {
            stepBack_ = false;
            root_->Step(+1);
            if (stepBack_) root_->Step(-1);
        }
    } else {
        root_->Step(-1);
    }
    Redraw();
}

void CConfig::Close() {
    closing_ = true;
    ApplyAll();
    board_.CloseMenu();
}

void CConfig::Redraw() {
    if (help_ || closing_ || !root_) return;
    root_->Draw(*screen_, 0);
}

void CConfig::ShowHelp() {
    help_ = true;
    closing_ = false;
    screen_->FillScreen(kColourBlue);
    screen_->DrawText(kHelpTitle.text, kHelpTitle.column, kHelpTitle.row, kColourYellow,
                      kColourBlue);
    for (const tHelpLine& line : kHelpLines)
        screen_->DrawText(line.text, line.column, line.row, kColourWhite, kColourBlue);
    screen_->DrawText(FormatDevices().c_str(), kDeviceLineColumn, kDeviceLineRow, kColourYellow,
                      kColourBlue);
    const std::string title = std::string("Ombrel ") + OMBREL_VERSION_TEXT;
    screen_->DrawText(title.c_str(), kClosingColumn1, kClosingRow1, kColourGrey, kColourBlue);
    screen_->DrawText(kClosingLine2, kClosingColumn2, kClosingRow2, kColourGrey, kColourBlue);
    screen_->FrameDone();
    helpShownMs_ = TimeOfDay();
}

std::string CConfig::FormatDevices() {
    int32_t answer = 0;
    board_.GetSetting("devices", &answer, nullptr);
    const uint32_t mask = uint32_t(answer);
    std::string line = "CurDevices:";
    const uint32_t shown = kDeviceTape | kDeviceCartridge | Bits(kFirstPrinter, kLastPrinter) |
                           Bits(kFirstFloppy, kLastFloppy);
    if ((mask & shown) == 0) line += " none";
    if (mask & kDeviceTape) line += " Tape";
    if (mask & kDeviceCartridge) line += " Cartr";
    AppendRange(line, "Prt", mask, kFirstPrinter, kLastPrinter);
    AppendRange(line, "Floppy", mask, kFirstFloppy, kLastFloppy);
    if (line.size() > kDeviceLineLength) line.resize(kDeviceLineLength);
    return line;
}

} // namespace CPU
