#include "desktop/driver/usage_upload.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void upload_usage_buckets(DriverState&, const StoredCredentials&) {
    // STUB: usage hours are not uploaded yet.
}

}  // namespace dw
