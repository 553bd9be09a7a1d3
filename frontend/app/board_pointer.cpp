// The pointer over the borderless window: the caption strip's buttons, the sizing grip,
// and the pointer that hides over a maximised machine and comes back when it moves.

#include "frontend/app/board_screen.h"
#include "frontend/loop/quit_queue.h"
#include "frontend/window/gl_window.h"
#include "frontend/window/toolbar_pictures.h"
#include "machine/interfaces/joystick.h"
#include "platform/virtual_keys.h"

namespace CPU {

namespace {

constexpr uint32_t kKeyLeftButton = 0x01; // the left button in the window's key flags
constexpr uint32_t kButtonLeft = 0;

// Whether the point lies in the square of that size at the client area's bottom-right
// corner. 64 bits: a captured pointer may report positions far outside the window.
bool InCorner(IWindow& window, int32_t x, int32_t y, int32_t size) {
    const int64_t width = window.ClientWidth(), height = window.ClientHeight();
    return width > 0 && height > 0 && x >= width - size && y >= height - size && x < width &&
           y < height;
}

bool Captured(IJoystick* joystick) {
    return joystick && joystick->IsMouseCaptured();
}

} // namespace

void CBoardSave::HostMouseMove(int32_t x, int32_t y, uint32_t keys) {
    const bool leftDown = (keys & kKeyLeftButton) != 0;
    const bool shown = ToolbarShown();
    const bool resizing = pointer_ == TPointer::Resizing;
    const int64_t dx = int64_t{x} - lastX_, dy = int64_t{y} - lastY_;
    // A trembling hand does not bring a hidden pointer back.
    const bool tremble = !shown && !resizing && !leftDown && dx >= -kPointerJitter &&
                         dx <= kPointerJitter && dy >= -kPointerJitter && dy <= kPointerJitter;
    if (!Captured(HostJoystick()) && !tremble) {
        RestartPointerTimer();
        if (!shown) Window()->SetCursor("arrow");
        SetToolbarShown(true);
        if (resizing && !leftDown) {
            // The release was missed: the press is over all the same.
            pointer_ = TPointer::Free;
            Window()->SetCursor("arrow");
        }
        if (pointer_ != TPointer::Resizing && !Window()->IsMaximised()) {
            const bool overGrip = InCorner(*Window(), x, y, kSizeGripShape);
            if (overGrip && pointer_ != TPointer::OverGrip) {
                Window()->SetCursor("sizenwse");
                pointer_ = TPointer::OverGrip;
            } else if (!overGrip && pointer_ == TPointer::OverGrip) {
                Window()->SetCursor("arrow");
                pointer_ = TPointer::Free;
            }
        }
        // The toolbar shows at once, not at the next frame.
        if (!shown) RedrawFrame();
    }
    lastX_ = x;
    lastY_ = y;
}

bool CBoardSave::HostMouseDown(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
    (void)keys;
    if (Captured(HostJoystick()) || button != kButtonLeft || !ToolbarShown()) return false;
    if (y >= 0 && y < kCaptionHeight) {
        const TCaptionPart part = CaptionPartAt(x, Window()->ClientWidth());
        // Left of the buttons the window system moves the window; the press is the page's.
        if (part == TCaptionPart::Caption) return false;
        PressCaption(uint32_t(part));
        return true;
    }
    if (!Window()->IsMaximised() && InCorner(*Window(), x, y, kSizeGripPress)) {
        Window()->SetCursor("sizenwse");
        pointer_ = TPointer::Resizing;
        return true;
    }
    return false;
}

bool CBoardSave::HostMouseUp(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
    (void)x, (void)y, (void)button, (void)keys;
    if (pointer_ != TPointer::Free) Window()->SetCursor("arrow");
    pointer_ = TPointer::Free;
    return false;
}

void CBoardSave::PressCaption(uint32_t part) {
    IWindow& window = *Window();
    switch (TCaptionPart(part)) {
    case TCaptionPart::Close: Ombrel::PostQuitMessage(0); break;
    case TCaptionPart::Maximise:
        window.Show(window.IsMaximised() ? kShowNormal : kShowMaximised);
        break;
    case TCaptionPart::Minimise:
        // The next size event that restores the window brings the page back.
        OpenDummyPage();
        SetMinimised(true);
        window.Show(kShowMinimised);
        break;
    case TCaptionPart::Reset: PowerOn(true, nullptr); break;
    case TCaptionPart::Configuration: PressConfigurationButton(); break;
    case TCaptionPart::Help: PressHelpButton(); break;
    case TCaptionPart::Optional1: PressOptional(0); break;
    case TCaptionPart::Optional2: PressOptional(1); break;
    case TCaptionPart::Optional3: PressOptional(2); break;
    default: break; // the gaps
    }
}

void CBoardSave::PressOptional(uint32_t index) {
    // The pages that have a button, in their order; without one the place does nothing
    // (the first two places then move the window, through the hit test).
    uint32_t kinds[3];
    uint32_t count = 0;
    if (DiskBoxHoldsDisks()) kinds[count++] = kKindDiskBox;
    if (NetClient()) kinds[count++] = kKindNetwork;
    if (PluginContainer()) kinds[count++] = kKindPlugins;
    if (index >= count) return;
    IBoard* page = GetSubBoard(kinds[index]);
    // A page that does not exist yet answers as the board itself.
    if (!page || page->IsSame(this)) return;
    if (ActiveBoard() == page) {
        page->KeyDown(platform::kVkEscape);
        return;
    }
    if (page == &DiskBox())
        ShowPage(page, [this] { DiskBox().SyncWithDrives(); });
    else if (page == &NetworkPage())
        ShowPage(page, [this] { NetworkPage().StartSearch(); });
    else if (page == &pluginPage_)
        ShowPage(page, [this] { pluginPage_.Refresh(); });
    else
        ShowPage(page);
}

} // namespace CPU
