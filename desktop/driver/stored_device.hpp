// The device part of credentials.json as the driver's server steps read it.
#pragma once

#include <optional>

#include "desktop/server/credentials.hpp"

namespace dw {

struct DriverState;

// None when credentials.json holds no device part (or cannot be read).
std::optional<StoredCredentials> stored_device(const DriverState& s);

}  // namespace dw
