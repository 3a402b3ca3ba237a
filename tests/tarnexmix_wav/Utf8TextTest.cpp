/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, and that malformed input is
 * refused with an emptied output.
 */
#include "Utf8Text.h"

#include <gtest/gtest.h>

namespace {

struct ValidText {
    const char* utf8;
    std::u16string utf16;
};

TEST(Utf8Text, ConvertsEveryEncodingLengthBothWays)
{
    const ValidText cases[] = {
        {"", u""},
        {"plain.wav", u"plain.wav"},
        {"M\xC3\xBCller", u"M\u00FCller"},                     // two bytes
        {"\xE2\x99\xAB \xE6\xB7\xB7", u"\u266B \u6DF7"},       // three bytes
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},                   // four bytes, a surrogate pair
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"}, // the top of each range
    };
    // Converts there and back, so both functions must agree on each text. U+1F3B5, for example,
    // becomes the pair D83C DFB5 and returns as the same four bytes.
    for (const ValidText& text : cases) {
        std::u16string utf16;
        ASSERT_TRUE(Utf8ToUtf16(text.utf8, utf16)) << text.utf8;
        EXPECT_EQ(utf16, text.utf16) << text.utf8;
        std::string utf8;
        ASSERT_TRUE(Utf16ToUtf8(utf16, utf8)) << text.utf8;
        EXPECT_EQ(utf8, text.utf8);
    }
}

TEST(Utf8Text, RefusesMalformedUtf8)
{
    const char* const cases[] = {
        "\x80",             // a lone continuation byte
        "a\xC3",            // cut off
        "\xE2\x99",         // cut off
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong '/'
        "\xED\xA0\x80",     // an encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\xC3\x28", // a lead byte followed by ASCII
    };
    for (const char* text : cases) {
        // Filled beforehand so that the check for emptiness proves that a refusal clears the
        // output and leaves no partial text.
        std::u16string utf16 = u"left over";
        EXPECT_FALSE(Utf8ToUtf16(text, utf16)) << testing::PrintToString(text);
        EXPECT_TRUE(utf16.empty());
    }
}

TEST(Utf8Text, RefusesUnpairedSurrogates)
{
    // A high half alone, a low half alone, a high half followed by a letter, and both halves in
    // the wrong order.
    const std::u16string cases[] = {
        std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
        std::u16string{char16_t(0xD800), u'a'}, std::u16string{char16_t(0xDC00), char16_t(0xD800)}};
    for (const std::u16string& text : cases) {
        std::string utf8 = "left over";
        EXPECT_FALSE(Utf16ToUtf8(text, utf8));
        EXPECT_TRUE(utf8.empty());
    }
}

} // namespace
