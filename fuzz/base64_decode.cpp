// Base64 decoding of outside text.
#include "base/buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const TBuffer decoded = TBuffer::FromBase64(text, size);
    if (decoded.Size() > size) std::abort();
    // Whatever was decoded encodes and decodes back to the same bytes.
    if (!TBuffer::FromBase64(decoded.ToBase64()).Equals(decoded)) std::abort();
    // The wide variant reads the same characters the same way.
    if (size <= 4096) {
        char16_t wide[4096];
        for (size_t i = 0; i < size; ++i)
            wide[i] = static_cast<unsigned char>(text[i]);
        if (!TBuffer::FromBase64(wide, size).Equals(decoded)) std::abort();
    }
    return 0;
}
