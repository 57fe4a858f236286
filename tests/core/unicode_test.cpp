// Text helpers for system text: UTF-16 conversion, White_Space trimming, scalar counts.
#include "core/unicode.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(Unicode, Utf16ToUtf8ReplacesRejectsOrKeepsUnpairedSurrogates) {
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
    EXPECT_EQ(utf16_to_utf8_keeping_lone_surrogates(pair), "a\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(utf16_to_utf8_keeping_lone_surrogates(lone_high), "x\xED\xA0\xBDy");
    EXPECT_EQ(utf16_to_utf8_keeping_lone_surrogates(lone_low), "\xED\xB8\x80z");
    EXPECT_EQ(utf16_to_utf8_keeping_lone_surrogates(trailing_high), "q\xED\xA0\xBD");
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

TEST(Unicode, DecodesOneStepWithMaximalSubpartsForIllFormedSequences) {
    const struct {
        std::string_view in;
        char32_t value;
        std::size_t length;
        bool valid;
    } cases[] = {
        {"a", U'a', 1, true},
        {"\xC3\xA9x", 0xE9, 2, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xE2\x82" "A", 0xFFFD, 2, false},  // cut short: one replacement for both bytes
        {"\xE2\x82", 0xFFFD, 2, false},
        {"\xFF", 0xFFFD, 1, false},
        {"\x80\x80", 0xFFFD, 1, false},
        {"\xC0\xAF", 0xFFFD, 1, false},       // overlong
        {"\xE0\x80\x80", 0xFFFD, 1, false},  // overlong
        {"\xED\xA0\x80", 0xFFFD, 1, false},  // surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        const Utf8Step step = decode_utf8(c.in);
        EXPECT_EQ(step.value, c.value) << testing::PrintToString(c.in);
        EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.in);
        EXPECT_EQ(step.valid, c.valid) << testing::PrintToString(c.in);
    }
    EXPECT_EQ(utf8_to_utf16("\xE2\x82" "A"), u"\uFFFDA");
    EXPECT_EQ(utf8_to_utf16_escaped("\xE2\x82" "A"), (std::u16string{char16_t(0xDCE2), char16_t(0xDC82), u'A'}));
    EXPECT_TRUE(is_valid_utf8("plain ascii text, longer than eight bytes \xC3\xA9"));
    EXPECT_FALSE(is_valid_utf8("plain ascii text, longer than eight bytes \xC3"));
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
    EXPECT_TRUE(equals_ignore_ascii_case("Content-TYPE", "content-type"));
    EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
    EXPECT_FALSE(equals_ignore_ascii_case("ab", "abc"));
}

}  // namespace
}  // namespace dw
