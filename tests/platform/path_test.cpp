#include "platform/file.h"
#include "platform/path.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(PathConversion, JoinsSurrogatePairsAndReplacesLoneHalves) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDE00)) + u"x", "\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ToUtf8(c.utf16.c_str()), c.utf8);
        if (c.utf8.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(platform::FromUtf8(c.utf8.c_str()), c.utf16);
        }
    }
}

TEST(PathConversion, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(platform::FromUtf8("\xC3"), u"\uFFFD");
    EXPECT_EQ(platform::FromUtf8("\x80"
                                 "a"),
              u"\uFFFDa");
    EXPECT_EQ(platform::FromUtf8("\xC0\x80"), u"\uFFFD");     // overlong NUL
    EXPECT_EQ(platform::FromUtf8("\xED\xA0\xBD"), u"\uFFFD"); // encoded surrogate
    EXPECT_EQ(platform::FromUtf8("\xE2\x82"
                                 "b"),
              u"\uFFFDb"); // cut sequence resyncs
    EXPECT_EQ(platform::ToUtf8(nullptr), "");
}

TEST(WidePathFiles, NonAsciiNameRoundTrip) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::u16string path = folder.Path16() + u"/ombrel-\u00e9\U0001F600.bin";
    const int fd = platform::OpenFile(path.c_str(), platform::kOpenWrite | platform::kOpenCreate |
                                                        platform::kOpenTruncate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::WriteFile(fd, "hello", 5), 5);
    platform::CloseFile(fd);
    EXPECT_EQ(platform::FileSize(path.c_str()), 5);
    const int rd = platform::OpenFile(path.c_str(), platform::kOpenRead);
    ASSERT_GE(rd, 0);
    char buf[8] = {};
    EXPECT_EQ(platform::ReadFile(rd, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    platform::CloseFile(rd);
    EXPECT_TRUE(platform::RemoveFile(path.c_str()));
    EXPECT_EQ(platform::FileSize(path.c_str()), -1);
}

// A file is replaced through a temporary file beside it: also when its name is as long as
// a name may be, and a new one of that length is made.
TEST(WidePathFiles, AFileOfTheLongestNameIsReplacedWhole) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    for (const size_t length : {size_t(1), size_t(200), size_t(250), size_t(NAME_MAX)}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const std::u16string path = folder.File16(name);
        for (const std::string bytes : {"first", "second, longer"}) {
            ASSERT_TRUE(platform::WriteFileReplacing(path.c_str(), bytes.data(), bytes.size()));
            EXPECT_EQ(folder.Read(name), bytes);
        }
        ASSERT_TRUE(platform::RemoveFile(path.c_str()));
    }
    // Nothing is left beside the files.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // A name longer than any is refused, and nothing is made.
    const std::u16string tooLong = folder.File16(std::string(NAME_MAX + 1, 'x'));
    EXPECT_FALSE(platform::WriteFileReplacing(tooLong.c_str(), "x", 1));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

} // namespace
