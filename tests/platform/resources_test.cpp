#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadShared(const char* name) {
    std::vector<uint8_t> bytes;
    const std::string path = std::string(OMBREL_SHARED_DIR) + "/roms/" + name;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

TEST(BuiltinResources, RomImagesMatchTheirFilesByteForByte) {
    const uint32_t ids[] = {platform::kRomBasic, platform::kRomCharacters, platform::kRomKernal,
                            platform::kRomDos1541};
    for (uint32_t id : ids) {
        const platform::tRomDescription* rom = platform::RomDescription(id);
        ASSERT_NE(rom, nullptr) << id;
        if (!platform::HasBuiltinRom(id)) {
            platform::tResource none;
            EXPECT_FALSE(platform::FindResource("rom", id, &none));
            continue;
        }
        const std::vector<uint8_t> file = ReadShared(rom->file);
        if (file.empty()) GTEST_SKIP() << "ROM image " << rom->file << " is not in ../shared/roms";
        platform::tResource r;
        ASSERT_TRUE(platform::FindResource("rom", id, &r)) << rom->role;
        EXPECT_EQ(r.size, rom->size) << rom->role;
        EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + r.size), file) << rom->role;
        // Resource types compare without regard to case, as on the system they stand in for.
        platform::tResource upper;
        ASSERT_TRUE(platform::FindResource("ROM", id, &upper));
        EXPECT_EQ(upper.data, r.data);
    }
    EXPECT_EQ(platform::RomDescription(131), nullptr);
}

TEST(BuiltinResources, RegisteredImagesComeFirstAndStayValidWhenReplaced) {
    const uint8_t stub[] = {0xEA, 0x4C, 0x00, 0xE0};
    platform::RegisterResource("rom", platform::kRomKernal, stub, sizeof stub);
    platform::tResource first;
    ASSERT_TRUE(platform::FindResource("rom", platform::kRomKernal, &first));
    ASSERT_EQ(first.size, 4u);
    EXPECT_EQ(first.data[1], 0x4C);

    const uint8_t other[] = {1, 2};
    platform::RegisterResource("Rom", platform::kRomKernal, other, sizeof other);
    platform::tResource second;
    ASSERT_TRUE(platform::FindResource("rom", platform::kRomKernal, &second));
    EXPECT_EQ(second.size, 2u);
    // The first copy is still readable by whoever holds it.
    EXPECT_EQ(first.data[0], 0xEA);

    EXPECT_TRUE(platform::UnregisterResource("ROM", platform::kRomKernal));
    EXPECT_FALSE(platform::UnregisterResource("rom", platform::kRomKernal));
    platform::tResource after;
    EXPECT_EQ(platform::FindResource("rom", platform::kRomKernal, &after),
              platform::HasBuiltinRom(platform::kRomKernal));
    if (platform::HasBuiltinRom(platform::kRomKernal)) {
        EXPECT_EQ(after.size, 8192u);
    }

    platform::tResource crt;
    EXPECT_FALSE(platform::FindResource("CRT", 143, &crt));
    platform::RegisterResource("CRT", 143, nullptr, 0);
    ASSERT_TRUE(platform::FindResource("crt", 143, &crt));
    EXPECT_EQ(crt.size, 0u);
    platform::UnregisterResource("CRT", 143);
}

} // namespace
