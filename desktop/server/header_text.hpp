// Text that may go into a request header. Tokens and ids come from the server and end up
// in "Authorization: Bearer {}" or a request path: one with a line break would add a
// header of the sender's choosing. Readers of the server's replies refuse such text as
// undecodable, and the HTTP layer refuses to send any header that holds a control
// character, whatever its source (an old or edited credentials.json included).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/server/http_client.hpp"

namespace dw {

// Printable ASCII without space (0x21 to 0x7E), as tokens and ids are; empty is allowed.
bool is_plain_token_text(std::string_view text);

// A JSON string that is plain token text; anything else is a decoding error.
Expected<std::string, json::JsonError> read_token_text(const json::Value& v);
// The same, or none for null.
Expected<std::optional<std::string>, json::JsonError> read_optional_token_text(const json::Value& v);

// Why the request's headers cannot be sent: a name that is not a header name, or a value
// with a control character (C0, DEL). None when every header can go out as it is. The
// value itself is never part of the text (it may hold a token).
std::optional<std::string> unsendable_header(const HttpRequest& request);

}  // namespace dw
