// Text in the Windows wide form (UTF-16 WCHAR units) and back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "winapi/windows.hpp"

namespace dw {

using WideString = std::basic_string<WCHAR>;

WideString to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string from_wide_lossy(const WCHAR* units, std::size_t count);
// Nothing when the units hold an unpaired surrogate.
std::optional<std::string> from_wide(const WCHAR* units, std::size_t count);

}  // namespace dw
