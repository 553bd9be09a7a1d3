#include "frontend/entry/joystick_option.h"

#include "frontend/app/board_screen.h"
#include "frontend/entry/command_line.h"

namespace Ombrel {

void ApplyJoystickOption(CPU::CBoardScreen& board, const std::u16string& text) {
    std::u16string device = text;
    const size_t colon = text.find(u':');
    if (colon != std::u16string::npos) {
        board.SetSetting("joy_main", TextToInt(text.substr(0, colon)), true, true);
        device = text.substr(colon + 1);
    }
    board.SetSetting("joy_config_main", TextToInt(device), true, false);
}

} // namespace Ombrel
