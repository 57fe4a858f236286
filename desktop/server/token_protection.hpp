// Protecting the tokens kept in credentials.json: the system's data protection for the
// current user, written as standard base64.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

// The base64 text of the protected bytes; an empty token stays empty. Fails (with a
// reason) rather than ever handing back the token in the clear.
Expected<std::string, std::string> protect_token(std::string_view token);

// The token inside a stored value. A value that does not decode as base64, was not
// produced by the data protection or does not hold UTF-8 text is returned unchanged, so
// tokens kept in the clear still read. A protected value that this user's key cannot open
// (on Windows: another user's or computer's; here also an unusable or missing key file)
// is an error saying what is wrong and how to fix it: that token must never be sent.
Expected<std::string, std::string> unprotect_token(std::string_view stored);

}  // namespace dw
