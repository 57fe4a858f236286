// System message text plus the HRESULT of a Win32 error.
#include "windows/error_text.hpp"

#include <fmt/format.h>

#include <array>

#include "core/unicode.hpp"
#include "windows/wide.hpp"

namespace dw {
namespace {

// HRESULT_FROM_WIN32: facility Win32 in the upper half, the code in the lower 16 bits.
std::uint32_t hresult_from_win32(DWORD code) {
    const auto value = static_cast<std::int32_t>(code);
    if (value <= 0) return code;
    return (code & 0x0000FFFFu) | 0x80070000u;
}

}  // namespace

std::string windows_error_text(DWORD code) {
    const std::string hresult = fmt::format("0x{:08X}", hresult_from_win32(code));
    std::array<WCHAR, 512> buffer{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    if (length == 0) return hresult;
    // System messages end in a line break.
    const std::string message = from_wide_lossy(buffer.data(), std::min<std::size_t>(length, buffer.size()));
    const std::string_view trimmed = trim_white_space(message);
    if (trimmed.empty()) return hresult;
    return fmt::format("{} ({})", trimmed, hresult);
}

}  // namespace dw
