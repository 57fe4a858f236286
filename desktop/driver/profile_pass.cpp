#include "desktop/driver/profile_pass.hpp"

#include <fmt/format.h>

#include "core/config.hpp"
#include "core/diagnostic_text.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/notifications.hpp"
#include "desktop/driver/sealed_tokens.hpp"
#include "desktop/driver/settings_sync.hpp"
#include "desktop/driver/unlink.hpp"
#include "desktop/server/catalog_fetch.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/profile.hpp"
#include "desktop/server/upload.hpp"

namespace dw {

namespace {

// Both periods count whole seconds and are due once more than this many lie between.
constexpr std::int64_t kCatalogPeriodAfter = 43199;  // 12 hours
constexpr std::int64_t kProfilePeriodAfter = PROFILE_PERIOD.count() - 1;

// Also due at once when the clock was set back behind the last run.
bool due(const std::optional<Instant>& last, Instant now, std::int64_t more_than_seconds) {
    return !last || now < *last ||
           std::chrono::duration_cast<std::chrono::seconds>(now - *last).count() > more_than_seconds;
}

std::optional<StoredCredentials> device_part(const DriverState& s) {
    auto creds = load_all_creds(s.data_dir / CREDENTIALS_FILE);
    if (!creds) return std::nullopt;
    return std::move(creds->device);
}

}  // namespace

void bring_profile_pass_forward(DriverState& s, Instant now, std::chrono::seconds after) {
    s.last_profile_refresh_at = now - (PROFILE_PERIOD - after);
}

void report_device_identity(DriverState& s) {
    if (!s.api) return;
    const auto device = device_part(s);
    if (!device) return;
    // Once per run: tokens that cannot be unsealed now are not tried again on every pass.
    s.device_reported = true;
    if (!tokens_usable(s, device->unseal_error)) return;
    if (auto reported = report_device_identity(*s.api, *device); !reported)
        fmt::print(stderr, "Failed to report device identity: {}\n", one_line(fmt_sync_error(reported.error())));
}

void catalog_refresh_step(DriverState& s, Instant now) {
    if (!s.api || !due(s.last_catalog_fetch_at, now, kCatalogPeriodAfter)) return;
    const auto device = device_part(s);
    if (!device) return;
    if (auto catalog = fetch_catalog(*s.api, device->base_url)) set_watched_apps(s.config, catalog->apps, s.data_dir);
    s.last_catalog_fetch_at = now;
}

PassOutcome profile_refresh_pass(DriverState& s, Instant now) {
    if (!s.api || !due(s.last_profile_refresh_at, now, kProfilePeriodAfter)) return PassOutcome::Continue;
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
