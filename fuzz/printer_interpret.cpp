// What a program sends the printer is untrusted: any bytes, cut into batches anywhere,
// print within the paper, keep the strip within its limit and leave at most one control
// sequence waiting.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/printer/printer_page.h"

namespace {

std::u16string NoFolder() {
    return u"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    CPU::TPrinterPage page(&NoFolder);
    uint32_t mode = data[0] & 0x0F;
    // The first byte also cuts the rest into batches of 1 to 16 bytes.
    const size_t step = 1 + (data[0] >> 4);
    for (size_t at = 1; at < size; at += step) {
        const size_t n = at + step <= size ? step : size - at;
        page.Feed(data + at, uint32_t(n), &mode);
        if (page.Height() > CPU::TPrinterPage::kMaxHeight ||
            page.Page().Size() != size_t(page.Height()) * CPU::TPrinterPage::kWidth ||
            page.Pending().Size() > 4 || (mode & ~0x0Fu) != 0)
            std::abort();
    }
    return 0;
}
