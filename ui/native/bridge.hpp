// The native end of the page bridge, shared by the program's shell and the browser
// harness: which calls are shell operations, whether the calling window may make them,
// and the reply text the shim decodes.
//
// A page posts a name and its arguments as JSON text. A name of the form
// "module.command" is a shell operation and goes through the page permissions; any
// other name is one of the program's own commands and needs no grant. The caller's
// label is the one of the web view the call came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "ui/native/permissions.hpp"

namespace dw::ui {

bool is_shell_operation(std::string_view name);

// Ok when the store grants the shell operation to the window; else the refusal text.
Expected<bool, std::string> check_shell_operation(const PermissionStore& store, std::string_view label,
                                                  std::string_view operation,
                                                  PageOrigin origin = PageOrigin::embedded_pages);

// The text of one JSON string literal as the page's JSON.stringify writes it, whole: a
// NUL stays in it, and an unpaired surrogate stays as its three bytes (which no UTF-8
// reader takes for a character) instead of ending the text. Nothing when `json` is not
// one string literal.
std::optional<std::string> page_string_from_json(std::string_view json);

// A reply value as JSON text, or the error text that rejects the call.
using BridgeResult = Expected<std::string, std::string>;

// {"ok":true,"value":<value>} or {"ok":false,"error":"<text>"}; ill-formed UTF-8 in the
// error becomes U+FFFD. The value text is put in as given.
std::string bridge_reply_text(const BridgeResult& result);

}  // namespace dw::ui
