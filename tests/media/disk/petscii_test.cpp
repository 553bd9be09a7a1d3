#include <gtest/gtest.h>

#include <string>

#include "media/disk/petscii.h"

namespace {

using CPU::Petscii;

std::string FromAscii(std::string text, int mode) {
    Petscii::FromAscii(text.data(), mode);
    return text;
}

std::string ToScreenText(std::string text) {
    Petscii::ToScreenText(text.data());
    return text;
}

TEST(Petscii, FromAsciiMapsLettersAtSignAndTheTable) {
    const struct {
        const char* in;
        int mode;
        std::string out;
    } cases[] = {
        // Small letters: screen codes 1-26 in mode 0, PETSCII capitals in a negative mode.
        {"hello@", 0, std::string("\x08\x05\x0C\x0C\x0F\x00", 6)},
        {"hello", -1, "HELLO"},
        {"Zz09", 5,
         "Z\x1A"
         "09"},
        // The table: "[" "|" "_" and the pound sign's 0xA4; punctuation stays.
        {"[|_\xA4", 0, "\x1B\x1E\x1F\x1C"},
        {"[|_\xA4", -1, "\x1B\x1E\x1F\x1C"},
        {" !?:;<=>", 0, " !?:;<=>"},
        // Outside the table nothing changes: "]", "^", "\\", "{" and high bytes.
        {"]^\\{\xC1\x80", 0, "]^\\{\xC1\x80"},
        // "@" becomes 0 but the conversion still runs over the rest.
        {"a@b", -1, std::string("A\0B", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FromAscii(c.in, c.mode), c.out);
    }
}

TEST(Petscii, ToScreenTextTurnsCodesBackIntoAscii) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\x01\x02\x1A", "ABZ"},
        {"\x1B\x1C\x1E\x1F", "[\xA4|_"},
        {"AZ09 -.", "AZ09 -."},
        // Codes that are no table entry stay: 0x1D, 0x40-0x5A above "Z", high bytes.
        {"\x1D[\x80\xC1", "\x1D[\x80\xC1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ToScreenText(c.in), c.out);
    }
    // Screen codes of small letters come back as capitals.
    EXPECT_EQ(ToScreenText(FromAscii("disk name", 0)), "DISK NAME");
}

TEST(Petscii, FromWideTakesTheLastComponentWithoutItsExtension) {
    const struct {
        const char16_t* path;
        std::string out;
    } cases[] = {
        {u"/home/user/games/Space.Trip.prg", "SPACE.TRIP"},
        {u"C:\\games\\racer.p00", "RACER"},
        {u"dir\\sub/name.d64", "NAME"},
        {u"noextension", "NOEXTENSION"},
        {u"/path/.hidden", ""},
        {u"my_game[1].prg", "MY\x1FGAME\x1B"
                            "1]"},
        // Only the low byte of a unit is kept: U+0141 becomes "A" (0x41).
        {u"\u0141bc", "ABC"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(std::string(Petscii::FromWide(c.path)), c.out);
    }
    EXPECT_STREQ(Petscii::FromWide(nullptr), "");
    // Long names are cut to fit the buffer.
    std::u16string longName(2000, u'x');
    EXPECT_EQ(std::string(Petscii::FromWide(longName.c_str())).size(), Petscii::kWideBuffer - 1);
}

} // namespace
