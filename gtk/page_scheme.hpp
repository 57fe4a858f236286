// The program's own URI scheme, from which the web views load every page: requests are
// answered from the embedded file table with the pages' content-security policy, and the
// scheme is registered secure and CORS-enabled so that module scripts load from it.
// Under kReplyPath it serves the bridge's large replies instead, each once, to its own view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/native/page_origin.hpp"
#include "ui/native/page_response.hpp"

namespace dw::gtk {

// Every page lives under kPageOrigin; 'self' in the policy is this origin.
using ui::kPageOrigin;
using ui::kPageScheme;

// Answers one request path ("/index.html") as the file table does.
using PageSource = std::function<ui::PageResponse(std::string_view path)>;

void register_page_scheme(WebKitWebContext* context, PageSource source);

// "index.html" -> "duskwatch://localhost/index.html".
std::string page_uri(std::string_view page);

// Whether `uri` is an address under the program's own origin.
bool is_own_page_uri(std::string_view uri);

}  // namespace dw::gtk
