#include "desktop/driver/usage_upload.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "core/diagnostic_text.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/server/upload.hpp"

namespace dw {

void upload_usage_buckets(DriverState& s, const StoredCredentials& device) {
    if (!load_session_creds(s.data_dir / CREDENTIALS_FILE)) return;
    if (!s.config.usage_tracking_enabled) return;
    if (!s.api || !s.events) return;

    // The hours before the one of the driver's clock; at most 200 buckets.
    auto accepted = upload_usage_buckets(*s.api, device, *s.events, s.usage_backoff);
    if (accepted) {
        if (*accepted != 0) fmt::print(stderr, "usage sync: {} buckets acknowledged\n", *accepted);
        return;
    }
    if (accepted.error().is<SyncError::Unauthorized>()) return;
    fmt::print(stderr, "usage sync failed (will retry next tick): {}\n", one_line(fmt_sync_error(accepted.error())));
}

}  // namespace dw
