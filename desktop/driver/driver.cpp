#include "desktop/driver/driver.hpp"

#include "desktop/driver/catalog_refresh.hpp"
#include "desktop/driver/device_report.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "desktop/driver/grace_persistence.hpp"
#include "desktop/driver/heartbeat.hpp"
#include "desktop/driver/monitor_step.hpp"
#include "desktop/driver/notifications.hpp"
#include "desktop/driver/profile_pass.hpp"
#include "desktop/driver/requests.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/driver/startup.hpp"
#include "desktop/driver/status.hpp"
#include "desktop/driver/upload_pass.hpp"
#include "desktop/driver/usage_credit.hpp"
#include "desktop/driver/wall_clock.hpp"
#include "desktop/driver/window_step.hpp"

namespace dw {

Driver::Driver(DriverInputs start) {
    s_.monitor_rx = std::move(start.monitor_rx);
    s_.request_rx = std::move(start.request_rx);
    s_.app = std::move(start.app);
    s_.config = std::move(start.config);
    s_.data_dir = std::move(start.data_dir);
    s_.shared_status = std::move(start.shared_status);
    s_.first_foreground = std::move(start.first_foreground);
    s_.app_state = std::move(start.app_state);
    s_.idle_source = std::move(start.idle_source);
}

Expected<void, std::string> Driver::start_up() { return dw::start_up(s_); }

PassOutcome Driver::run_pass() {
    s_.publication_mark = false;
    s_.wall_clock_moved = false;
    drain_monitor_events(s_);
    persist_grace_state(s_);
    if (handle_driver_request(s_) == PassOutcome::Stop) return PassOutcome::Stop;
    if (!s_.device_reported) report_device_identity(s_);

    const Instant now = s_.clock.now_utc();
    follow_wall_clock(s_, now);
    // The clock block runs at most every 100 ms, and at once when the clock was set back
    // behind the last one.
    if (now < s_.last_clock_block_at ||
        std::chrono::duration_cast<std::chrono::milliseconds>(now - s_.last_clock_block_at).count() >= 100) {
        const Instant previous = s_.last_clock_block_at;
        s_.last_clock_block_at = now;
        clock_block_checks(s_, now, previous);
        expire_sync_status(s_, now);
        window_step(s_, now);
        s_.publication_mark = true;
    }

    retry_kept_events(s_, now);  // before the upload, so the rows go out in this pass
    credit_usage(s_, now);
    if (event_upload_pass(s_, now) == PassOutcome::Stop) return PassOutcome::Stop;
    catalog_refresh_step(s_, now);
    if (profile_refresh_pass(s_, now) == PassOutcome::Stop) return PassOutcome::Stop;
    check_cutoff_reminders(s_, now);
    if (s_.publication_mark) publish_status(s_);
    return PassOutcome::Continue;
}

}  // namespace dw
