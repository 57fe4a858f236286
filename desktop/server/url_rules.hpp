// Which addresses the program's own commands may open, or the headless agent offer. The
// pages' scripts reach the opener through commands that the opener's own scope does not
// cover, so each command accepts only what it legitimately opens: web pages for the pages'
// links, and the server's pairing page (which the agent prints instead).
#pragma once

#include <cstddef>
#include <string_view>

namespace dw {

inline constexpr std::size_t kMaxOpenedUrlBytes = 2048;
inline constexpr const char* ADDRESS_NOT_ALLOWED_TEXT = "address not allowed";

// An absolute http: or https: address with a host, at most kMaxOpenedUrlBytes long, of
// printable ASCII only (no whitespace, no control characters).
bool is_allowed_web_url(std::string_view url);

// The server's pairing link: https:, or, outside a release build, http: to this machine
// (a local server).
bool is_allowed_pair_url(std::string_view url, bool release_build);

}  // namespace dw
