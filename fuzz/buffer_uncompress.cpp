// Inflating untrusted zlib streams (snapshots, netplay states, game lists).
#include "base/buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const TBuffer input(data, static_cast<uint32_t>(size));
    TBuffer b(input);
    if (!b.UncompressInPlace(1u << 24)) {
        // A failure leaves the buffer as it was.
        if (!b.Equals(input)) std::abort();
        return 0;
    }
    // A stream that inflated must come back from a round trip unchanged.
    const TBuffer inflated(b);
    if (!b.CompressInPlace() || !b.UncompressInPlace() || !b.Equals(inflated)) std::abort();
    return 0;
}
