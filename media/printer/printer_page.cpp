#include "media/printer/printer_page.h"

#include <algorithm>
#include <cstring>

#include "base/png.h"
#include "media/printer/printer_font.h"
#include "platform/folders.h"
#include "platform/path.h"

namespace CPU {

namespace {

// MPS-801 control codes.
enum : uint8_t {
    kBitImage = 8,
    kLineFeed = 10,
    kCarriageReturn = 13,
    kDoubleWidth = 14,
    kSingleWidth = 15,
    kPosition = 16, // two ASCII digits: the character column
    kBusiness = 17, // lower-case set
    kReverseOn = 18,
    kRepeat = 26,    // bit-image: a count, then the column to repeat
    kEscape = 27,    // with 16: a dot address in two bytes
    kQuote = 34,     // the last code that may be one
    kStandard = 145, // upper-case set
    kReverseOff = 146,
};

constexpr uint8_t kDotMask = 0x7F; // seven needles
constexpr uint32_t kTwoDigitsBase = 10 * '0' + '0';
constexpr uint32_t kDotAddressHighBit = 1;

const uint32_t kInk[2] = {0xFFFFFF, 0x000000}; // paper, ink

std::u16string DocumentsFolder() {
    return platform::DocumentsFolder();
}

} // namespace

TPrinterPage::TPrinterPage(TFolderFunction folder) : folder_(folder ? folder : &DocumentsFolder) {}

void TPrinterPage::Feed(const uint8_t* bytes, uint32_t count, uint32_t* mode) {
    if (count) input_.AppendBytes(bytes, count);
    Interpret(mode);
}

void TPrinterPage::Clear() {
    input_.Release();
    page_.Release();
    text_.Release();
    x_ = y_ = height_ = 0;
}

// ---- interpreting ------------------------------------------------------------------------

void TPrinterPage::Interpret(uint32_t* mode) {
    if (input_.IsEmpty()) return;
    EnsurePage();
    uint32_t i = 0;
    while (i < input_.Size()) {
        const uint8_t c = input_[i];
        if (c > kQuote && c != kStandard && c != kReverseOff) {
            Print(c, 1, *mode);
            ++i;
            continue;
        }
        uint32_t consumed = 1, repeat = 1;
        switch (Control(i, mode, &consumed, &repeat)) {
        case TOutcome::kLineDone:
            EnsurePage();
            i += consumed;
            break;
        case TOutcome::kHandled: i += consumed; break;
        case TOutcome::kIncomplete:
            // The sequence waits for the bytes of the next batch.
            input_.Erase(0, i);
            return;
        case TOutcome::kTakeNext:
            Print(input_[i + consumed], repeat, *mode);
            i += consumed + 1;
            break;
        case TOutcome::kPrint:
            Print(c, 1, *mode);
            ++i;
            break;
        }
    }
    input_.SetSize(0);
}

TPrinterPage::TOutcome TPrinterPage::Control(uint32_t i, uint32_t* mode, uint32_t* consumed,
                                             uint32_t* repeat) {
    const uint32_t left = input_.Size() - i - 1; // bytes after the code
    const bool graphics = (*mode & kModeGraphics) != 0;
    switch (input_[i]) {
    case kBitImage: *mode |= kModeGraphics; return TOutcome::kHandled;
    case kLineFeed: LineFeed(mode); return TOutcome::kLineDone;
    case kCarriageReturn:
        x_ = 0;
        LineFeed(mode);
        text_.AppendChar(char(kCarriageReturn));
        return TOutcome::kLineDone;
    case kDoubleWidth: *mode = (*mode & ~kModeGraphics) | kModeDouble; return TOutcome::kHandled;
    case kSingleWidth: *mode &= ~(kModeGraphics | kModeDouble); return TOutcome::kHandled;
    case kPosition: {
        if (left < 2) return TOutcome::kIncomplete;
        const int32_t n = int32_t(10u * input_[i + 1] + input_[i + 2]) - int32_t(kTwoDigitsBase);
        if (n >= 0 && uint32_t(n) < kColumnsPerLine) x_ = uint32_t(n) * kCharacterDots;
        *consumed = 3;
        return TOutcome::kHandled;
    }
    case kBusiness: *mode = (*mode & ~kModeGraphics) | kModeBusiness; return TOutcome::kHandled;
    case kReverseOn: *mode = (*mode & ~kModeGraphics) | kModeReverse; return TOutcome::kHandled;
    case kRepeat:
        if (!graphics) return TOutcome::kPrint;
        if (left < 2) return TOutcome::kIncomplete;
        *repeat = input_[i + 1];
        *consumed = 2;
        return TOutcome::kTakeNext;
    case kEscape:
        if (left < 1) return TOutcome::kIncomplete;
        if (input_[i + 1] != kPosition) return TOutcome::kHandled; // only the escape goes
        if (left < 3) return TOutcome::kIncomplete;
        {
            const uint32_t n = (input_[i + 2] & kDotAddressHighBit) * 256u + input_[i + 3];
            if (n < kWidth) x_ = n;
        }
        *consumed = 4;
        return TOutcome::kHandled;
    case kStandard:
        if (graphics) return TOutcome::kPrint;
        *mode &= ~kModeBusiness;
        return TOutcome::kHandled;
    case kReverseOff:
        if (graphics) return TOutcome::kPrint;
        *mode &= ~kModeReverse;
        return TOutcome::kHandled;
    default:
        // The quote and every other code up to it print (below 32 there is no glyph).
        return TOutcome::kPrint;
    }
}

void TPrinterPage::LineFeed(uint32_t* mode) {
    y_ += (*mode & kModeGraphics) ? kGraphicsLineDots : kTextLineDots;
    *mode &= ~kModeReverse; // a new line starts unreversed
}

void TPrinterPage::Print(uint8_t code, uint32_t repeat, uint32_t mode) {
    if (mode & kModeGraphics) {
        for (uint32_t r = 0; r < repeat; ++r)
            DrawColumn(x_ + r, uint8_t(code & kDotMask));
        x_ = x_ > UINT32_MAX - repeat ? UINT32_MAX : x_ + repeat;
        return;
    }
    const int glyph = PrinterFont::GlyphOf(code, (mode & kModeBusiness) != 0);
    if (glyph == PrinterFont::kNone) return;
    const bool wide = (mode & kModeDouble) != 0;
    text_.AppendChar(char(code));
    if (wide) text_.AppendChar(' ');
    const uint8_t invert = (mode & kModeReverse) ? kDotMask : 0;
    const PrinterFont::TGlyph& g = PrinterFont::Glyph(uint32_t(glyph));
    const uint32_t copies = wide ? 2 : 1;
    for (uint32_t c = 0; c < PrinterFont::kColumns; ++c)
        for (uint32_t k = 0; k < copies; ++k)
            DrawColumn(x_ + c * copies + k, uint8_t(g[c] ^ invert));
    const uint32_t advance = kCharacterDots * copies;
    x_ = x_ > UINT32_MAX - advance ? UINT32_MAX : x_ + advance;
}

void TPrinterPage::DrawColumn(uint32_t x, uint8_t column) {
    if (x >= kWidth) return; // past the right edge: no wrap
    for (uint32_t r = 0; r < PrinterFont::kRows; ++r)
        if (column & (1u << r)) page_[size_t(y_ + r) * kWidth + x] = 1;
}

void TPrinterPage::EnsurePage() {
    if (height_ > y_ + kHeadroom) return;
    if (y_ + kGrowth > kMaxHeight) {
        // The strip is full: it goes out as it is and printing goes on at the top of a
        // new one. The text keeps everything.
        Flush();
        page_.Release();
        height_ = 0;
        y_ = 0;
    }
    const uint32_t rows = y_ + kGrowth;
    const uint32_t old = page_.Size();
    page_.SetSize(rows * kWidth);
    std::memset(page_.Data() + old, 0, page_.Size() - old);
    height_ = rows;
}

// ---- files -------------------------------------------------------------------------------

void TPrinterPage::Flush() {
    const std::u16string folder = folder_();
    // Without a folder nothing is written: the bare names would land in the root.
    if (folder.empty()) return;
    const std::u16string base = folder.back() == u'/' ? folder : folder + u'/';
    if (!page_.IsEmpty()) {
        TBuffer png;
        if (SavePng(png, int(kWidth), int(height_), page_.ConstData(), 8, kInk, 2, 0, 0)) {
            const std::u16string path = base + platform::FromUtf8(kImageName);
            png.SaveToFile(path.c_str()); // a file that cannot be written is skipped
        }
    }
    if (!text_.IsEmpty()) {
        const TBuffer bytes(text_.c_str(), uint32_t(text_.GetLength()));
        const std::u16string path = base + platform::FromUtf8(kTextName);
        bytes.SaveToFile(path.c_str());
    }
}

} // namespace CPU
