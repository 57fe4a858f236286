// Text helpers for system text: UTF-16 conversion, White_Space trimming, scalar counts.
#include "core/unicode.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(Unicode, Utf16ToUtf8ReplacesOrRejectsUnpairedSurrogates) {
    const std::u16string pair = u"a\U0001F600b";
    EXPECT_EQ(utf16_to_utf8_lossy(pair), "a\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(utf16_to_utf8(pair), "a\xF0\x9F\x98\x80" "b");
    const std::u16string lone_high = u"x\xD83Dy";
    const std::u16string lone_low = u"\xDE00z";
    const std::u16string trailing_high = u"q\xD83D";
    EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "x\xEF\xBF\xBDy");
    EXPECT_EQ(utf16_to_utf8_lossy(lone_low), "\xEF\xBF\xBDz");
    EXPECT_EQ(utf16_to_utf8_lossy(trailing_high), "q\xEF\xBF\xBD");
    EXPECT_EQ(utf16_to_utf8(lone_high), std::nullopt);
    EXPECT_EQ(utf16_to_utf8(trailing_high), std::nullopt);
}

TEST(Unicode, Utf8ToUtf16) {
    EXPECT_EQ(utf8_to_utf16("C:\\\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80"), u"C:\\\u00E9t\u00E9\U0001F600");
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a\uFFFDb");
    const std::u16string escaped = utf8_to_utf16_escaped("a\xFF\xC3\xA9");
    EXPECT_EQ(escaped, (std::u16string{u'a', char16_t(0xDCFF), u'\u00E9'}));
    EXPECT_EQ(utf16_to_utf8(escaped), std::nullopt);
    EXPECT_FALSE(is_valid_utf8("a\xFF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_TRUE(is_valid_utf8("\xE2\x80\x83"));
}

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  name \t\r\n", "name"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},           // NO-BREAK SPACE, IDEOGRAPHIC SPACE
        {"\xE2\x80\x83 a b \xE2\x80\xA8", "a b"},       // EM SPACE, LINE SEPARATOR
        {"\xE2\x80\x8Bname\xEF\xBB\xBF", "\xE2\x80\x8Bname\xEF\xBB\xBF"},  // ZWSP and BOM are not White_Space
        {"   ", ""},
        {"", ""},
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Unicode, CountsAndCutsScalarValues) {
    const std::string two_byte = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three characters, six bytes
    EXPECT_EQ(count_scalar_values(two_byte), 3u);
    EXPECT_EQ(first_scalar_values(two_byte, 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(first_scalar_values(two_byte, 3), two_byte);
    EXPECT_EQ(first_scalar_values(two_byte, 9), two_byte);
    EXPECT_EQ(first_scalar_values("a\xF0\x9F\x98\x80z", 2), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(ascii_lower("Docker Desktop.EXE \xC3\x89"), "docker desktop.exe \xC3\x89");
}

}  // namespace
}  // namespace dw
