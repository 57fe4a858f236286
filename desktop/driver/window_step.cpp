#include "desktop/driver/window_step.hpp"

#include <fmt/format.h>

#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "desktop/driver/monitor_step.hpp"
#include "desktop/driver/record_events.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/driver/watched_catalog.hpp"

namespace dw {

namespace {

json::Sorted window_started_payload(LocalDate night, Instant end, const DailyWindow& window) {
    json::Sorted p = json::Sorted::object();
    p["night"] = format_local_date(night);
    p["planned_end"] = format_rfc3339_z(end);
    p["window"] = fmt::format("{:02}:{:02}-{:02}:{:02}", window.start.hour, window.start.minute, window.end.hour,
                              window.end.minute);
    return p;
}

void end_window(DriverState& s, Instant now) {
    const Instant end = s.open_window->planned_end;
    feed_state_machine(s, input::WindowEnd{s.window_unverified, false});
    apply_remote_settings(s, end, now);
    s.open_window.reset();
    s.window_unverified = false;
}

void start_window(DriverState& s, Instant now) {
    const date::time_zone* zone = driver_zone(s);
    const ZonedMoment moment{zone, now};
    const DailyWindow& window = s.config.default_window;
    if (!window_contains(moment, window)) return;
    if (s.night_state.previous_planned_end && now < *s.night_state.previous_planned_end) return;
    const LocalDate night = night_date(moment, window);
    if (s.night_state.last_night_started == night) return;  // each night starts once

    const Instant end = planned_end(night, zone, window);
    record_event(s, "window_started", now, zone->name(), window_started_payload(night, end, window));
    s.open_window = OpenWindow{night, now, end, std::string(zone->name())};
    save_open_window(*s.open_window, s.data_dir);
    s.night_state.last_night_started = night;
    save_night_state(s.night_state, s.data_dir);
    s.window_unverified = false;

    feed_state_machine(s, input::WindowStart{});
    if (s.first_block_pending) {
        // The application found in front at start counts once, for a window starting now.
        std::optional<std::string> first = std::move(s.first_foreground);
        s.first_foreground.reset();
        if (first && !first->empty()) feed_state_machine(s, input::Foreground{std::move(*first)});
    }
}

}  // namespace

void window_step(DriverState& s, Instant now) {
    const bool catalog_covered = !monitoring_suspended(s.config);
    const LocalDate today{std::chrono::floor<date::days>(s.clock.local_now())};
    const bool in = window_contains(ZonedMoment{driver_zone(s), now}, s.config.default_window);

    // A pause for a night whose window never started is dropped on a later day.
    if (s.config.paused_today && !in && today != s.last_local_date) {
        s.config.paused_today = false;
        (void)save_config(s.config, s.data_dir);
    }

    if (s.open_window && now >= s.open_window->planned_end) end_window(s, now);
    if (!s.open_window && catalog_covered) start_window(s, now);
    s.first_block_pending = false;

    if (!s.config.paused_today) feed_state_machine(s, input::Tick{now});
    s.last_local_date = today;
}

}  // namespace dw
