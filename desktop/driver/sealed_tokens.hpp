// Stored tokens that cannot be unsealed here (an unusable key file, another user's key)
// are a local fault, not a refusal by the server: nothing is sent with them, the computer
// stays linked and credentials.json is kept, until the fault is fixed.
#pragma once

#include <optional>
#include <string>

namespace dw {

struct DriverState;

// Whether a credentials part may be sent: true when its tokens were unsealed
// (`unseal_error` empty). Otherwise the reason and its fix go to standard error, once
// until the reason changes or the tokens can be used again.
bool tokens_usable(DriverState& s, const std::optional<std::string>& unseal_error);

}  // namespace dw
