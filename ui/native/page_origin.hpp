// Where the GTK shell serves the program's own pages, and the path under which it keeps a
// large command reply for its page to fetch: the shell's scheme and the pages' policy
// both take them from here.
#pragma once

#include <string_view>

#include "core/joined_text.hpp"

namespace dw::ui {

inline constexpr std::string_view kPageScheme = "duskwatch";
inline constexpr std::string_view kPageSchemeSeparator = "://";
inline constexpr std::string_view kPageHost = "localhost";
// Every page lives under this origin.
inline constexpr std::string_view kPageOrigin = joined_text<kPageScheme, kPageSchemeSeparator, kPageHost>;
// The request path prefix of the shell's one-shot reply resources.
inline constexpr std::string_view kReplyPath = "/reply/";

}  // namespace dw::ui
