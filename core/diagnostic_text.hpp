// Outside text (server bodies, file contents, system messages) as it may go into a
// diagnostic line on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dw {

inline constexpr std::size_t kDiagnosticTextLimit = 300;

// `text` as part of one line: line breaks, tabs and other control characters (C0, DEL,
// C1, the Unicode line and paragraph separators) written as escapes ("\n", "\x1b",
// "\u009b"), bytes that are not UTF-8 as "\xff"; at most `limit` bytes of that, and when
// more was there, " [cut, N bytes]" after it with N the size of the whole text.
std::string one_line(std::string_view text, std::size_t limit = kDiagnosticTextLimit);

// A name from outside (a page's command or operation) as a refusal echoes it: at most
// kMaxEchoedNameBytes of it, cut on a character boundary, then escaped as one_line does,
// so that a NUL, a line break or an escape sequence stays visible and inert.
inline constexpr std::size_t kMaxEchoedNameBytes = 128;
std::string echoed_name(std::string_view name);

}  // namespace dw
