#include "desktop/driver/upload_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/diagnostic_text.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/profile_pass.hpp"
#include "desktop/driver/sealed_tokens.hpp"
#include "desktop/driver/unlink.hpp"
#include "desktop/driver/usage_upload.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/upload.hpp"

namespace dw {

namespace {

constexpr std::chrono::seconds kUploadPeriod{60};
// A violation this recent when an upload succeeds brings the profile pass forward.
constexpr std::chrono::seconds kRecentViolation{120};
// The profile pass then runs 90 s after the upload.
constexpr std::chrono::seconds kProfileAfterAViolation{90};

}  // namespace

std::chrono::seconds event_upload_backoff(std::uint32_t failures) {
    if (failures < 3) return kUploadPeriod;
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - 3, 4);
    return std::min(std::chrono::seconds{300} * (1 << doublings), std::chrono::seconds{900});
}

PassOutcome event_upload_pass(DriverState& s, Instant now) {
    if (!due_or_set_back(s.next_event_upload_at, event_upload_backoff(s.event_upload_failures), now))
        return PassOutcome::Continue;
    if (!s.api || !s.events) return PassOutcome::Continue;

    const auto creds = load_all_creds(s.data_dir / CREDENTIALS_FILE);
    if (!creds || !creds->device || !tokens_usable(s, creds->device->unseal_error)) {
        s.next_event_upload_at = now + kUploadPeriod;
        return PassOutcome::Continue;
    }

    auto uploaded = upload_pending_events(*s.api, *creds->device, *s.events, s.upload_backoff);
    if (uploaded) {
        s.event_upload_failures = 0;
        s.next_event_upload_at = now + kUploadPeriod;
        // A violation the clock was set back behind is not a recent one: brought forward at
        // every upload, the profile pass would never come while the clock stays behind it.
        // Nor is a pass that is due sooner put off to the 90 s.
        if (s.last_violation_at) {
            const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_violation_at);
            const Instant sooner = now - (PROFILE_PERIOD - kProfileAfterAViolation);
            if (since >= std::chrono::seconds::zero() && since < kRecentViolation && s.last_profile_refresh_at &&
                *s.last_profile_refresh_at > sooner)
                bring_profile_pass_forward(s, now, kProfileAfterAViolation);
        }
        upload_usage_buckets(s, *creds->device);
        return PassOutcome::Continue;
    }

    const SyncError& error = uploaded.error();
    if (error.is<SyncError::Unauthorized>()) {
        unlink_device(s, "event sync got 401 -- device unlinked, clearing credentials");
        return PassOutcome::Stop;
    }
    if (s.event_upload_failures < std::numeric_limits<std::uint32_t>::max()) ++s.event_upload_failures;
    fmt::print(stderr, "event sync failed ({} consecutive): {}\n", s.event_upload_failures,
               one_line(fmt_sync_error(error)));
    s.next_event_upload_at = now + event_upload_backoff(s.event_upload_failures);
    return PassOutcome::Continue;
}

}  // namespace dw
