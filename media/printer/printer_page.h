#pragma once

// CPU::TPrinterPage: what the printer makes of the bytes it receives. It interprets the
// MPS-801's control codes, prints characters from its font and bit-image columns onto one
// long strip of paper 480 dots wide (a byte per dot: 0 white, 1 black), keeps the
// characters printed as PETSCII text, and writes both out as
// "Ombrel_printer_image.png" and "Ombrel_printer_petascii.txt".

#include <cstdint>
#include <string>

#include "base/buffer.h"
#include "base/string.h"

namespace CPU {

class TPrinterPage {
public:
    static constexpr uint32_t kWidth = 480;          // dots across the paper
    static constexpr uint32_t kColumnsPerLine = 80;  // character positions
    static constexpr uint32_t kTextLineDots = 10;    // a text line feed
    static constexpr uint32_t kGraphicsLineDots = 7; // a line feed in bit-image mode
    static constexpr uint32_t kCharacterDots = 6;
    // The strip grows 20 rows ahead of the line: a line never runs off it.
    static constexpr uint32_t kHeadroom = 10;
    static constexpr uint32_t kGrowth = 20;
    // A print loop must not fill memory: at this height (ten sheets of 66 text lines) the
    // page is written out and a new strip begins.
    static constexpr uint32_t kMaxHeight = 6600;

    // Mode word bits.
    static constexpr uint32_t kModeGraphics = 1u << 0; // bit-image mode
    static constexpr uint32_t kModeDouble = 1u << 1;   // double width
    static constexpr uint32_t kModeBusiness = 1u << 2; // lower-case character set
    static constexpr uint32_t kModeReverse = 1u << 3;

    static constexpr const char* kImageName = "Ombrel_printer_image.png";
    static constexpr const char* kTextName = "Ombrel_printer_petascii.txt";

    // The folder the files go to; empty: none found, nothing is written.
    using TFolderFunction = std::u16string (*)();
    // Null: the user's documents folder.
    explicit TPrinterPage(TFolderFunction folder = nullptr);

    // Appends bytes to those not yet interpreted and interprets them under the mode word,
    // which the control codes change. A sequence cut off at the end of the bytes waits
    // for the rest.
    void Feed(const uint8_t* bytes, uint32_t count, uint32_t* mode);
    void Feed(const TBuffer& bytes, uint32_t* mode) { Feed(bytes.ConstData(), bytes.Size(), mode); }
    // Writes the page and the text into the folder, replacing what was there. Page, text
    // and position stay: each flush holds everything since the last Clear.
    void Flush();
    // A new strip, no text, the head at the top left.
    void Clear();

    uint32_t X() const { return x_; }
    uint32_t Y() const { return y_; }
    uint32_t Height() const { return height_; }
    const TBuffer& Page() const { return page_; }
    const TStringA& Text() const { return text_; }
    const TBuffer& Pending() const { return input_; }
    bool Dot(uint32_t x, uint32_t y) const {
        return x < kWidth && y < height_ && page_[size_t(y) * kWidth + x] != 0;
    }

private:
    enum class TOutcome { kLineDone, kHandled, kIncomplete, kTakeNext, kPrint };

    void Interpret(uint32_t* mode);
    // Runs the control code at input position i; consumed: the bytes it took.
    TOutcome Control(uint32_t i, uint32_t* mode, uint32_t* consumed, uint32_t* repeat);
    void Print(uint8_t code, uint32_t repeat, uint32_t mode);
    void DrawColumn(uint32_t x, uint8_t column);
    void LineFeed(uint32_t* mode);
    // Makes the strip reach kHeadroom rows below the line.
    void EnsurePage();

    TFolderFunction folder_;
    TBuffer input_; // received, not yet interpreted
    TBuffer page_;
    TStringA text_;
    uint32_t x_ = 0;      // dot column of the next character, counting on past the edge
    uint32_t y_ = 0;      // dot row of the top of the line
    uint32_t height_ = 0; // rows of the strip
};

} // namespace CPU
