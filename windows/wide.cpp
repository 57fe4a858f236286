// WCHAR is char16_t in the stand-in and a 16-bit wchar_t on Windows: the same units.
#include "windows/wide.hpp"

#include "core/unicode.hpp"

namespace dw {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR must be a UTF-16 unit");

namespace {
std::u16string_view as_utf16(const WCHAR* units, std::size_t count) {
    return {reinterpret_cast<const char16_t*>(units), count};
}
}  // namespace

WideString to_wide(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return WideString(reinterpret_cast<const WCHAR*>(units.data()), units.size());
}

std::string from_wide_lossy(const WCHAR* units, std::size_t count) {
    return utf16_to_utf8_lossy(as_utf16(units, count));
}

std::optional<std::string> from_wide(const WCHAR* units, std::size_t count) {
    return utf16_to_utf8(as_utf16(units, count));
}

}  // namespace dw
