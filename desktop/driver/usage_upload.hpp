// The upload of finished usage hours, right after a successful event upload.
#pragma once

#include "desktop/server/credentials.hpp"

namespace dw {

struct DriverState;

// With the device part the event upload pass read. Only with a session part stored and
// tracking on; the server client does the sending, retrying and marking, the driver
// writes the lines. An authorization failure here never unlinks the device.
void upload_usage_buckets(DriverState& s, const StoredCredentials& device);

}  // namespace dw
