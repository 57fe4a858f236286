// Everything the driver thread owns from start-up to its end. Each step of the pass is a
// function over this state in a file of its own (see driver.cpp for the pass order).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/event_log.hpp"
#include "core/local_date.hpp"
#include "core/state_machine.hpp"
#include "core/time.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_command.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "desktop/driver/grace_persistence.hpp"
#include "desktop/driver/heartbeat.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/driver/notifications.hpp"
#include "desktop/driver/pass_outcome.hpp"
#include "desktop/driver/shared_status.hpp"
#include "desktop/driver/shutdown.hpp"
#include "desktop/driver/status.hpp"
#include "desktop/driver/usage_backlog.hpp"
#include "desktop/driver/wall_clock.hpp"
#include "desktop/driver/watched_catalog.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_files.hpp"
#include "desktop/server/upload_retry.hpp"
#include "windows/idle.hpp"
#include "windows/monitor_event.hpp"
#include "windows/platform_clock.hpp"
#include "windows/time_zone.hpp"

namespace dw {

struct DriverState {
    // From the start payload.
    MonitorReceiver monitor_rx;
    RequestReceiver request_rx;
    std::shared_ptr<AppHandle> app;
    std::filesystem::path data_dir;
    std::shared_ptr<SharedStatus> shared_status;
    std::optional<std::string> first_foreground;  // used once: by the resume or the first window start
    std::shared_ptr<AppState> app_state;          // only for the unlink sequence and a lost stop
    IdleSource idle_source;

    // The driver thread's own connection, opened by start-up, and the rows and usage
    // credits it refused.
    std::optional<EventLog> events;
    EventBacklog event_backlog;
    UsageBacklog usage_backlog;

    // UTC, the interrupt clocks and the system's local time; the state machine's clock.
    PlatformClock clock;
    ClockPair clock_pair;       // read at the start of the last pass, to tell a moved wall clock
    bool wall_clock_moved = false;  // in this pass

    // Settings and enforcement.
    Config config;  // the driver's own copy
    CatalogGate catalog_gate;  // whether watched_apps covers the catalog
    EnforcementState enforcement = state::Idle{};
    const date::time_zone* current_tz = nullptr;  // kept current by the zone check
    std::optional<OpenWindow> open_window;
    NightState night_state;
    std::optional<LocalDate> night_found_started;  // an earlier night the log showed started
    bool window_unverified = false;
    bool first_block_pending = true;
    LocalDate last_local_date{};  // on the system's local clock
    Nanos last_local_offset{};    // that clock's offset from UTC then, to the minute

    // Monitor messages.
    std::optional<std::string> current_foreground;
    bool system_suspended = false;
    bool screen_locked = false;

    // Grace countdown file: the grace-persisted flag and the last text written.
    GraceFileMemory grace_file;

    // Heartbeat, zone and gap checks.
    std::optional<AliveState> alive;
    Instant last_clock_block_at{};
    Instant last_zone_check_at{};
    Instant last_heartbeat_at{};

    // Settings sync.
    SyncState sync_state;
    std::optional<PendingSettings> pending_settings;
    std::optional<Instant> sync_status_reset_at;  // when a transient status goes back to the base one

    // Usage.
    Instant last_usage_credit_at{};
    BackoffEnv usage_backoff;  // the usage upload's retry sleeps; empty: real sleep

    // End of session: how the driver waits for the shutdown upload; empty: at most 2 s.
    ShutdownWait shutdown_wait;

    // Server passes.
    std::optional<HttpClient> api;  // built by start-up; every server call goes through it
    BackoffEnv upload_backoff;      // the uploads' sleeps between retries; empty: real sleep
    Instant next_event_upload_at{};
    std::uint32_t event_upload_failures = 0;
    std::optional<Instant> last_profile_refresh_at;
    std::optional<Instant> last_catalog_fetch_at;
    std::optional<Instant> last_violation_at;
    bool device_reported = false;
    std::uint32_t streak = 0;  // the published streak
    // The last reason written why stored tokens cannot be unsealed; empty once they can.
    std::string reported_unseal_error;

    // Cutoff reminders.
    std::optional<ReminderKey> reminded_15;
    std::optional<ReminderKey> reminded_1;
    ReminderQuiet reminder_quiet;

    // The pass.
    bool publication_mark = false;  // publish at the end of this pass
    PublishedTexts published;       // the last snapshot and tray title that went out
};

// The zone the driver works in, UTC while none could be read.
inline const date::time_zone* driver_zone(const DriverState& s) { return zone_or_utc(s.current_tz); }

}  // namespace dw
