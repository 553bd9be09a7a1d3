#pragma once

// The status line at the bottom of the machine's screen ("File Loaded Successfully",
// "Snapshot Saved", ...): one text of at most 79 characters that stays for 3000 ms after
// it was shown. Its timer reads an injectable clock so tests need not sleep.

#include <cstdint>

#include "base/timer.h"

namespace CPU {

class CVic;

class TStatusLine {
public:
    static constexpr uint32_t kMaxLength = 79;
    static constexpr int kLifeMs = 3000;

    explicit TStatusLine(const IClock* clock = nullptr) : timer_(clock) {}

    // Copies the text (cut at kMaxLength characters) and restarts the timer; a null
    // text is ignored.
    void Show(const char* text);
    void Clear() { text_[0] = 0; }
    const char* Text() const { return text_; }
    bool IsEmpty() const { return text_[0] == 0; }

    // Draws the text at column 0 in colour 2: on text row (rows - 2) while the frame is
    // shown cropped, else on row 26. Once it has been up kLifeMs, it is drawn a last
    // time and emptied.
    void Draw(CVic& vic);

private:
    char text_[kMaxLength + 1] = {};
    TTimer timer_;
};

} // namespace CPU
