#include "machine/vic/status_line.h"

#include "machine/vic/vic.h"

namespace CPU {

void TStatusLine::Show(const char* text) {
    if (text == nullptr) return;
    uint32_t n = 0;
    for (; n < kMaxLength && text[n] != 0; ++n)
        text_[n] = text[n];
    text_[n] = 0;
    timer_.Lap();
}

void TStatusLine::Draw(CVic& vic) {
    if (IsEmpty()) return;
    const int32_t row = vic.IsCropped() ? vic.TextRows() - 2 : 26;
    vic.DrawText(text_, 0, row, 2, 0, false);
    if (timer_.Elapsed() >= kLifeMs) Clear();
}

} // namespace CPU
