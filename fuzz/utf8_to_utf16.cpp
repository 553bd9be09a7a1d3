// Arbitrary bytes through the UTF-8 decoder, the validity test and the code-page
// conversion. The decoder and the validity test share one grammar, so they must agree,
// and every decoded text must survive a trip through the encoder.

#include "base/memory_pool.h"
#include "base/text_conversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& pool = TMemoryPool::Instance();
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool valid = IsValidUtf8(bytes, size);

    size_t count = size, header = 20;
    void* block = Utf8ToUtf16(bytes, count, header);
    if (size > 0 && (block != nullptr) != valid) std::abort();
    if (block) {
        if (header < 20 + 2 * count + 2) std::abort();
        // An empty text decodes to a block with no units: nothing to copy or compare.
        std::vector<char16_t> units(count);
        if (count) std::memcpy(units.data(), static_cast<unsigned char*>(block) + 20, count * 2);
        pool.Free(block);

        size_t n = count, h = 0;
        void* utf8 = Utf16ToUtf8(units.data(), n, h);
        if (h <= n) std::abort();
        size_t back = n, h2 = 0;
        void* again = Utf8ToUtf16(static_cast<char*>(utf8), back, h2);
        if (!again || back != count || (count && std::memcmp(again, units.data(), count * 2) != 0))
            std::abort();
        pool.Free(utf8);
        pool.Free(again);
    }

    if (size > 0 && size < 1u << 20) {
        const int n = static_cast<int>(size);
        const int needed = MultiByteToWide(kCodePageUtf8, bytes, n, nullptr, 0);
        if (needed <= 0 || needed > n) std::abort();
        std::vector<char16_t> wide(static_cast<size_t>(needed));
        if (MultiByteToWide(kCodePageAnsi, bytes, n, wide.data(), needed) != needed) std::abort();
        const int back = WideToMultiByte(kCodePageUtf8, wide.data(), needed, nullptr, 0);
        if (back <= 0) std::abort();
    }
    return 0;
}
