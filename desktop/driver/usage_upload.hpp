// The upload of finished usage hours, right after a successful event upload.
#pragma once

#include "desktop/server/credentials.hpp"

namespace dw {

struct DriverState;

// With the device part the event upload pass read.
void upload_usage_buckets(DriverState& s, const StoredCredentials& device);

}  // namespace dw
