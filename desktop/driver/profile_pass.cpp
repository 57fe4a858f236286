#include "desktop/driver/profile_pass.hpp"

#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/notifications.hpp"
#include "desktop/driver/period_due.hpp"
#include "desktop/driver/sealed_tokens.hpp"
#include "desktop/driver/settings_sync.hpp"
#include "desktop/driver/unlink.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/profile.hpp"

namespace dw {

namespace {

constexpr std::int64_t kProfilePeriodAfter = PROFILE_PERIOD.count() - 1;

}  // namespace

void bring_profile_pass_forward(DriverState& s, Instant now, std::chrono::seconds after) {
    s.last_profile_refresh_at = now - (PROFILE_PERIOD - after);
}

PassOutcome profile_refresh_pass(DriverState& s, Instant now) {
    if (!s.api || !period_due(s.last_profile_refresh_at, now, kProfilePeriodAfter)) return PassOutcome::Continue;
    // The account-settings step below sends the same session token.
    if (auto session = load_session_creds(s.data_dir / CREDENTIALS_FILE);
        session && !tokens_usable(s, session->unseal_error)) {
        s.last_profile_refresh_at = now;
        return PassOutcome::Continue;
    }

    const ProfilePass pass = refresh_profile(*s.api, s.data_dir / CREDENTIALS_FILE);
    switch (pass.outcome) {
        case ProfilePassOutcome::NotSignedIn:
            return PassOutcome::Continue;
        case ProfilePassOutcome::Unlinked:
            unlink_device(s, "wall settings refresh got 401 -- device unlinked, clearing credentials");
            return PassOutcome::Stop;
        case ProfilePassOutcome::Unchanged:
        case ProfilePassOutcome::Saved: {
            const std::uint32_t streak = pass.profile ? pass.profile->streak.current_days : s.streak;
            // After a renewal the milestones wait for a pass whose first request succeeds.
            if (!pass.renewed && s.app) check_milestones(*s.app, streak);
            s.streak = streak;
            s.publication_mark = true;
            break;
        }
        case ProfilePassOutcome::Skipped:
            break;
    }
    s.last_profile_refresh_at = now;
    account_settings_step(s, now);
    return PassOutcome::Continue;
}

}  // namespace dw
