// UTF-8 and UTF-16 text helpers for text that comes from the operating system, files
// and servers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dw {

// One step of UTF-8 decoding at the start of `text`, which must not be empty. An
// ill-formed sequence gives U+FFFD with the length of its maximal well-formed prefix (at
// least one byte): the bytes that one replacement character stands for (the substitution
// of Unicode's chapter 3).
struct Utf8Step {
    char32_t value = 0;
    std::size_t length = 0;
    bool valid = false;
};
Utf8Step decode_utf8(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);
// UTF-16 to UTF-8 where an unpaired surrogate is written like any other code point
// (three bytes no UTF-8 reader accepts), so that nothing is lost: for names of files.
std::string utf16_to_utf8_keeping_lone_surrogates(std::u16string_view text);
// UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; each ill-formed sequence becomes one U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// UTF-8 to UTF-16 where each byte of an ill-formed sequence becomes a lone surrogate
// (U+DC80 to U+DCFF), so that text that was not valid stays recognisably invalid.
std::u16string utf8_to_utf16_escaped(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c);
// `text` without Unicode White_Space at either end. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalar_values(std::string_view text);
// The first `n` scalar values of valid UTF-8 text (all of it when it is shorter).
std::string_view first_scalar_values(std::string_view text, std::size_t n);

// A-Z to a-z; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
// Equal when compared with A-Z taken as a-z.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace dw
