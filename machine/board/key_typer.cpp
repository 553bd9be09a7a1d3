#include "machine/board/key_typer.h"

#include <cstring>

#include "machine/cpu/processor.h"
#include "machine/interfaces/board.h"
#include "media/loader/char_to_pc_key.h"

namespace CPU {

TKeyTyper::~TKeyTyper() {
    // A timer still armed must not call into a typer that is gone.
    cpu_->Timers().CancelAll(this);
}

void TKeyTyper::Type(const char* text, uint32_t flag) {
    Stop();
    if (!text) return;
    const size_t n = strnlen(text, kMaxText);
    std::memcpy(text_, text, n);
    text_[n] = 0;
    second_[0] = 0;
    if (text_[0] == 0) return;
    position_ = int32_t((flag & 0xFF) << kFlagShift);
    TypeNextKey(0);
}

void TKeyTyper::Stop() {
    if (position_ == kIdle) return;
    const uint32_t p = uint32_t(position_);
    if (p & kPhaseDown) {
        bool shift = false;
        Press(false, KeyOf(text_[p & 0xFF], &shift));
        if (shift) Press(false, kVkLShift);
    }
    position_ = kIdle;
    cpu_->Timers().Cancel(Client());
}

uint32_t TKeyTyper::KeyOf(char c, bool* shift) const {
    // The quote is Shift+2 on the C64 keyboard, which the PC-key table does not know.
    if (c == '"') {
        *shift = true;
        return '2';
    }
    return CharToPcKey(c, *shift);
}

void TKeyTyper::Press(bool down, uint32_t key) {
    if (down)
        board_->KeyDown(key);
    else
        board_->KeyUp(key);
}

void TKeyTyper::Arm(uint32_t cycles) {
    cpu_->Timers().Arm(Client(), cycles);
}

intptr_t TKeyTyper::TypeNextKey(intptr_t) {
    if (position_ == kIdle) return 0;
    uint32_t p = uint32_t(position_);
    const uint32_t index = p & 0xFF;
    if (index >= std::strlen(text_)) {
        position_ = kIdle;
        return 0;
    }
    bool shift = false;
    const uint32_t key = KeyOf(text_[index], &shift);
    if (!(p & kPhaseDown)) {
        if (shift) Press(true, kVkLShift);
        Press(true, key);
        position_ = int32_t(p | kPhaseDown);
        Arm(kHoldCycles);
    } else {
        Press(false, key);
        if (shift) Press(false, kVkLShift);
        p = (p & ~0xFFFFu) | ((index + 1) & 0xFF);
        position_ = int32_t(p);
        if (index + 1 >= std::strlen(text_)) {
            position_ = kIdle;
            done_(0);
        } else {
            Arm(kGapCycles);
        }
    }
    return 0;
}

} // namespace CPU
