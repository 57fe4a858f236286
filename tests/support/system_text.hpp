// The operating system's own message for an error, as the code under test reports it,
// for expectations that hold on every platform.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "core/unicode.hpp"
#endif

namespace dw::test {

#ifdef _WIN32
// FormatMessage's text for a Win32 error, without its line break.
inline std::string system_error_text(DWORD code) {
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, 512, nullptr);
    const std::string text =
        utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    return std::string(trim_white_space(text));
}
#endif

}  // namespace dw::test
