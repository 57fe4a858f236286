// The answer to a page request, with the headers every page response carries.
//
// The pages build markup from outside text (application names, catalog names, the
// handle, error texts); a missed escape must not be able to run script with the command
// bridge, so every response, a miss included, carries a content-security policy: scripts
// only from the program's own origin (no inline script, no eval), styles from the own
// origin, style attributes and the web-font sheet, fonts from the web-font service,
// images from the own origin and data: addresses, fetches only of the GTK shell's reply
// resources (a large command reply waits there for its page; no page or other file of the
// own origin), and nothing else. The program's shell and the browser harness both answer
// through this function.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/joined_text.hpp"
#include "ui/native/page_origin.hpp"
#include "ui/native/page_table.hpp"

namespace dw::ui {

// The web-font service: its style sheet host and the host of the font files it names.
inline constexpr std::string_view kWebFontSheetOrigin = "https://fonts.googleapis.com";
inline constexpr std::string_view kWebFontFileOrigin = "https://fonts.gstatic.com";

inline constexpr std::string_view kPolicyBeforeFetches =
    "default-src 'none'; "
    "script-src 'self'; "
    "style-src 'self' https://fonts.googleapis.com; "
    "style-src-elem 'self' https://fonts.googleapis.com; "
    "style-src-attr 'unsafe-inline'; "
    "font-src https://fonts.gstatic.com; "
    "img-src 'self' data:; "
    "connect-src ";
inline constexpr std::string_view kPolicyAfterFetches =
    "; "
    "object-src 'none'; "
    "frame-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'";
// A source with a path: the reply resources match, /index.html does not.
inline constexpr std::string_view kPagePolicy =
    joined_text<kPolicyBeforeFetches, kPageOrigin, kReplyPath, kPolicyAfterFetches>;

struct PageResponse {
    int status = 404;                  // 200 or 404
    std::string body;                  // the file's bytes; empty on a miss
    std::vector<std::pair<std::string_view, std::string_view>> headers;
};

// `path` is the request path in key form ("/index.html"), without query or fragment.
PageResponse page_response(const PageTable& table, std::string_view path);

}  // namespace dw::ui
