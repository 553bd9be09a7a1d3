#include "machine/util/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Hex(const uint8_t digest[16]) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

// Digest of the text fed in chunks of `chunk` bytes (0: all at once).
std::string Digest(const std::string& text, size_t chunk = 0) {
    tMd5Context context;
    Md5Init(&context);
    if (chunk == 0) chunk = text.size() + 1;
    for (size_t at = 0; at < text.size(); at += chunk)
        Md5Update(&context, text.data() + at, std::min(chunk, text.size() - at));
    uint8_t digest[16];
    Md5Final(digest, &context);
    return Hex(digest);
}

struct Vector {
    std::string text;
    const char* digest;
};

// RFC 1321, appendix A.5, and lengths around the padding boundary (from Python's hashlib).
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
};

} // namespace

TEST(Md5, KnownDigests) {
    for (const Vector& v : kVectors)
        EXPECT_EQ(Digest(v.text), v.digest) << v.text.size();
}

TEST(Md5, ChunkedUpdatesGiveTheSameDigest) {
    for (const Vector& v : kVectors)
        for (size_t chunk : {1, 3, 7, 55, 63, 64, 65}) {
            SCOPED_TRACE(std::to_string(v.text.size()) + " bytes in chunks of " +
                         std::to_string(chunk));
            EXPECT_EQ(Digest(v.text, chunk), v.digest);
        }
}

TEST(Md5, MillionBytes) {
    EXPECT_EQ(Digest(std::string(1000000, 'a'), 1000), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalClearsTheContextAndUserInitialisationWorks) {
    tMd5Context context;
    std::memset(&context, 0x5A, sizeof context);
    // A user may set the initial state and count itself, as the state stream does.
    std::memcpy(context.state, kMd5InitialState, sizeof context.state);
    context.count[0] = context.count[1] = 0;
    Md5Update(&context, "abc", 3);
    uint8_t digest[16];
    Md5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    const tMd5Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Md5, TransformOfOnePaddedBlock) {
    // "abc" padded by hand: the transform alone yields the digest's state words.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[56] = 24; // the length in bits, little-endian
    uint32_t state[4];
    std::memcpy(state, kMd5InitialState, sizeof state);
    Md5Transform(state, block);
    EXPECT_EQ(state[0], 0x98500190u);
    EXPECT_EQ(state[1], 0xb04fd23cu);
    EXPECT_EQ(state[2], 0x7d3f96d6u);
    EXPECT_EQ(state[3], 0x727fe128u);
}
