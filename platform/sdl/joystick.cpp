#include "platform/sdl/joystick.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace platform {

namespace {

// SDL's axes are signed 16-bit; the host joystick reads unsigned positions.
constexpr uint32_t kAxisMax = 0xFFFF;
constexpr int32_t kAxisBias = 0x8000;
// A gamepad trigger rests at 0 and reaches 32767 pressed.
constexpr uint32_t kTriggerMax = 0x7FFF;
// Controllers that are kept open at a time (ids beyond are opened and closed per query).
constexpr uint32_t kSlots = 4;
// Buttons in the order the host joystick counts them, for a gamepad.
constexpr SDL_GameControllerButton kPadButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
};
constexpr uint32_t kRawButtons = 32;

uint32_t Stick(int16_t value) {
    return uint32_t(int32_t(value) + kAxisBias);
}

uint32_t Trigger(int16_t value) {
    return value <= 0 ? 0 : uint32_t(value) * kAxisMax / kTriggerMax;
}

class TSdlJoysticks : public IJoystickDevices {
public:
    bool GetCaps(uint32_t id, tJoyCaps* caps) override {
        tSlot* slot = Open(id);
        if (!slot || !caps) return false;
        *caps = {};
        const tJoyRange full{0, kAxisMax};
        caps->x = caps->y = caps->z = caps->r = caps->u = caps->v = full;
        if (slot->pad) {
            caps->caps = kJoyHasZ | kJoyHasR | kJoyHasU | kJoyHasV;
            caps->buttons = uint32_t(std::size(kPadButtons));
            return true;
        }
        static constexpr uint32_t kExtraAxes[] = {kJoyHasZ, kJoyHasR, kJoyHasU, kJoyHasV};
        const int axes = SDL_JoystickNumAxes(slot->stick);
        for (int i = 0; i < 4; ++i)
            if (axes > 2 + i) caps->caps |= kExtraAxes[i];
        const int buttons = SDL_JoystickNumButtons(slot->stick);
        caps->buttons = buttons < 0 ? 0 : std::min(uint32_t(buttons), kRawButtons);
        return true;
    }

    bool GetPosition(uint32_t id, tJoyPosition* position) override {
        tSlot* slot = Open(id);
        if (!slot || !position) return false;
        *position = {};
        if (SDL_GameController* pad = slot->pad) {
            position->x = Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
            position->y = Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
            position->z = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
            position->r = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
            position->u = Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX));
            position->v = Stick(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
            for (uint32_t i = 0; i < std::size(kPadButtons); ++i)
                if (SDL_GameControllerGetButton(pad, kPadButtons[i])) position->buttons |= 1u << i;
            return true;
        }
        SDL_Joystick* stick = slot->stick;
        uint32_t* axes[] = {&position->x, &position->y, &position->z,
                            &position->r, &position->u, &position->v};
        const int count = SDL_JoystickNumAxes(stick);
        for (int i = 0; i < 6; ++i)
            *axes[i] = i < count ? Stick(SDL_JoystickGetAxis(stick, i)) : uint32_t(kAxisBias);
        const int buttons = SDL_JoystickNumButtons(stick);
        for (int i = 0; i < buttons && uint32_t(i) < kRawButtons; ++i)
            if (SDL_JoystickGetButton(stick, i)) position->buttons |= 1u << i;
        return true;
    }

private:
    struct tSlot {
        SDL_GameController* pad = nullptr;
        SDL_Joystick* stick = nullptr; // the pad's own when pad is set
        SDL_JoystickID instance = -1;
    };

    bool Start() {
        if (started_) return ok_;
        started_ = true;
        // The multimedia joystick answers whichever window has the focus: so do these.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (ok_) {
            // The controllers are read by query; their events would only fill the queue
            // of a run without a window, which nobody empties.
            SDL_JoystickEventState(SDL_IGNORE);
            SDL_GameControllerEventState(SDL_IGNORE);
        }
        return ok_;
    }

    static void Close(tSlot& slot) {
        if (slot.pad)
            SDL_GameControllerClose(slot.pad);
        else if (slot.stick)
            SDL_JoystickClose(slot.stick);
        slot = {};
    }

    // The controller at device index id, opened when it was not; null when there is none.
    tSlot* Open(uint32_t id) {
        if (!Start() || id >= kSlots) return nullptr;
        // With events ignored nothing else brings the states (and hot-plugging) up to date.
        SDL_JoystickUpdate();
        tSlot& slot = slots_[id];
        const int index = int(id);
        if (slot.stick && SDL_JoystickGetAttached(slot.stick) && index < SDL_NumJoysticks() &&
            SDL_JoystickGetDeviceInstanceID(index) == slot.instance)
            return &slot;
        Close(slot);
        if (index >= SDL_NumJoysticks()) return nullptr;
        if (SDL_IsGameController(index)) {
            slot.pad = SDL_GameControllerOpen(index);
            if (slot.pad) slot.stick = SDL_GameControllerGetJoystick(slot.pad);
        } else {
            slot.stick = SDL_JoystickOpen(index);
        }
        if (!slot.stick) {
            Close(slot);
            return nullptr;
        }
        slot.instance = SDL_JoystickInstanceID(slot.stick);
        return &slot;
    }

    bool started_ = false;
    bool ok_ = false;
    std::array<tSlot, kSlots> slots_{};
};

} // namespace

IJoystickDevices& SdlJoysticks() {
    static TSdlJoysticks devices;
    return devices;
}

void UseSdlJoysticks() {
    SetJoystickDevices(&SdlJoysticks());
}

} // namespace platform
