#include "core/utf8_path.hpp"

#include "core/unicode.hpp"

namespace dw {

#ifdef _WIN32

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string units = utf8_to_utf16_escaped(text);
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return utf16_to_utf8_keeping_lone_surrogates(std::u16string(native.begin(), native.end()));
}

#else

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

#endif  // _WIN32

}  // namespace dw
