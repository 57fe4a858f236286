#include "desktop/driver/startup.hpp"

#include "core/unicode.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/server/credentials.hpp"
#include "windows/time_zone.hpp"

namespace dw {

Expected<void, std::string> start_up(DriverState& s) {
    const auto db_path = s.data_dir / "events.db";
    if (!is_valid_utf8(db_path.native())) return unexpected(std::string("Invalid path"));
    auto log = open_event_log(db_path, [clock = s.clock] { return clock.now_utc(); });
    if (!log) return unexpected("Failed to open event log: " + log.error().to_string());
    s.events.emplace(std::move(*log));

    s.current_tz = local_tz();
    const Instant start = s.clock.now_utc();

    // STUB: the persisted state (alive.json, the night files, the sync files, an
    // unfinished window, a persisted countdown) is not restored yet.

    s.current_foreground = s.first_foreground;
    s.first_block_pending = !s.open_window;
    s.grace_file.grace_persisted = std::holds_alternative<state::Grace>(s.enforcement);
    s.last_local_date = LocalDate{std::chrono::floor<date::days>(s.clock.local_now())};
    s.last_clock_block_at = start;
    s.last_zone_check_at = start;
    s.last_heartbeat_at = start;
    s.last_usage_credit_at = start;
    s.next_event_upload_at = start + std::chrono::seconds{60};
    if (auto session = load_session_creds(s.data_dir / CREDENTIALS_FILE)) s.streak = session->streak_current_days;

    publish_status(s);
    s.api.emplace(api_client());

    // STUB: the first settings-sync status is not emitted yet.
    return {};
}

}  // namespace dw
