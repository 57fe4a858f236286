// UTF-8 and UTF-16 conversion, White_Space trimming and scalar counting.
#include "core/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace dw {

Utf8Step decode_utf8(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    std::size_t k = 1;
    for (; k < len && k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
        c = (c << 6) | (b & 0x3F);
    }
    if (k < len) return {0xFFFD, k, false};
    return {c, len, true};
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// What becomes of an unpaired surrogate.
enum class LoneSurrogate { Refuse, Replace, Keep };

template <class OnUnit>
bool walk_utf16(std::u16string_view s, LoneSurrogate lone, OnUnit&& emit) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            emit(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF && lone != LoneSurrogate::Keep) {
            if (lone == LoneSurrogate::Refuse) return false;
            emit(kReplacement);
        } else {
            emit(u);
        }
    }
    return true;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    walk_utf16(text, LoneSurrogate::Replace, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::string utf16_to_utf8_keeping_lone_surrogates(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    walk_utf16(text, LoneSurrogate::Keep, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    if (!walk_utf16(text, LoneSurrogate::Refuse, [&](char32_t c) { append_utf8(out, c); })) return std::nullopt;
    return out;
}

namespace {
std::u16string to_utf16(std::string_view text, bool escape) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text.substr(i));
        if (!step.valid && escape) {
            for (std::size_t k = 0; k < step.length; ++k)
                out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[i + k])));
        } else if (step.value >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((step.value - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((step.value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(step.value));
        }
        i += step.length;
    }
    return out;
}
}  // namespace

std::u16string utf8_to_utf16(std::string_view text) { return to_utf16(text, false); }

std::u16string utf8_to_utf16_escaped(std::string_view text) { return to_utf16(text, true); }

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Eight ASCII bytes at a time: most text is plain ASCII.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const Utf8Step step = decode_utf8(text.substr(i));
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Step step = decode_utf8(text.substr(begin));
        if (!step.valid || !is_white_space(step.value)) break;
        begin += step.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last scalar value.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const Utf8Step step = decode_utf8(text.substr(start, end - start));
        if (!step.valid || start + step.length != end || !is_white_space(step.value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
    std::size_t n = 0;
    for (const char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string_view first_scalar_values(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = ascii_lower(ch);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace dw
