#include "platform/sdl/message_box.h"

#include <cstdio>
#include <vector>

#include "platform/dialogs.h"

namespace platform {

MessageAnswer ShowMessageBox(const tMessageBox& box) {
    if (box.parent == nullptr || !HasDisplay()) return box.unseenAnswer;
    struct tButton {
        MessageAnswer answer;
        const char* text;
    };
    std::vector<tButton> buttons;
    switch (box.buttons) {
    case MessageButtons::Ok: buttons = {{MessageAnswer::Ok, "OK"}}; break;
    case MessageButtons::YesNo:
        buttons = {{MessageAnswer::Yes, "Yes"}, {MessageAnswer::No, "No"}};
        break;
    case MessageButtons::YesNoCancel:
        buttons = {{MessageAnswer::Yes, "Yes"},
                   {MessageAnswer::No, "No"},
                   {MessageAnswer::Cancel, "Cancel"}};
        break;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = 0;
        if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i + 1 == buttons.size()) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, int(i), buttons[i].text});
    }
    SDL_MessageBoxData request{};
    request.flags = box.warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    request.window = box.parent;
    request.title = box.caption.c_str();
    request.message = box.text.c_str();
    request.numbuttons = int(data.size());
    request.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&request, &chosen) != 0) {
        const tQuestion question = {box.caption, box.text, box.warning, box.buttons};
        MessageAnswer answer = box.unseenAnswer;
        if (!RunQuestionDialog(question, &answer))
            std::fprintf(stderr, "Ombrel: the question \"%s\" could not be shown (%s)\n",
                         box.caption.c_str(), SDL_GetError());
        return answer;
    }
    // A box closed by the window manager answers as Escape does.
    if (chosen < 0 || size_t(chosen) >= buttons.size()) return buttons.back().answer;
    return buttons[size_t(chosen)].answer;
}

} // namespace platform
