#include "desktop/driver/monitor_step.hpp"

#include <fmt/format.h>

#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/profile_pass.hpp"
#include "desktop/driver/record_events.hpp"
#include "desktop/driver/shutdown.hpp"
#include "desktop/driver/wall_clock.hpp"
#include "desktop/driver/watched_catalog.hpp"

namespace dw {

namespace {

// What happens for every message, paused or not.
void note_message(DriverState& s, const MonitorEvent& message) {
    if (const ForegroundApp* app = message.foreground()) {
        if (!app->display_name.empty() && app->display_name != app->app_id && s.events)
            (void)upsert_app_name(*s.events, app->app_id, app->display_name);
        s.current_foreground = app->app_id;
    } else if (message.is<MonitorEvent::SystemSuspended>()) {
        s.system_suspended = true;
    } else if (message.is<MonitorEvent::SystemResumed>()) {
        s.system_suspended = false;
    } else if (message.is<MonitorEvent::ScreenLocked>()) {
        s.screen_locked = true;
    } else if (message.is<MonitorEvent::ScreenUnlocked>()) {
        s.screen_locked = false;
    }
}

// The machine's input for a message; none for SessionEnding.
std::optional<StateInput> input_for(const DriverState& s, const MonitorEvent& message) {
    if (const ForegroundApp* app = message.foreground()) return input::Foreground{app->app_id};
    if (message.is<MonitorEvent::SystemSuspended>()) return input::SystemSuspended{};
    if (message.is<MonitorEvent::SystemResumed>()) return input::SystemResumed{s.screen_locked};
    if (message.is<MonitorEvent::ScreenLocked>()) return input::ScreenLocked{};
    if (message.is<MonitorEvent::ScreenUnlocked>()) return input::ScreenUnlocked{};
    return std::nullopt;
}

// True when the message was fed to the machine.
bool take_message(DriverState& s, const MonitorEvent& message) {
    note_message(s, message);
    if (message.is<MonitorEvent::SessionEnding>()) {
        // Also while paused: the end of the session is recorded whatever the night.
        handle_os_shutdown(s, s.clock.now_utc());
        return false;
    }
    if (s.config.paused_today) return false;
    // Behind the lock screen or asleep nobody is in front: what came up is judged at the
    // unlock or the wake.
    if (message.foreground() && session_away(s)) return false;
    auto input = input_for(s, message);
    if (!input) return false;
    follow_wall_clock(s);
    if (message.is<MonitorEvent::SystemResumed>()) run_resume_steps(s, s.clock.now_utc());
    feed_state_machine(s, std::move(*input));
    // What came to the front while the session was away went unjudged.
    if (s.open_window && (message.is<MonitorEvent::ScreenUnlocked>() || message.is<MonitorEvent::SystemResumed>()))
        judge_app_in_front(s);
    s.publication_mark = true;
    return true;
}

}  // namespace

void drain_monitor_events(DriverState& s) {
    while (auto message = s.monitor_rx.try_recv()) {
        if (take_message(s, *message)) break;
    }
}

void run_resume_steps(DriverState& s, Instant t) {
    zone_check(s, t, s.open_window.has_value());
    check_monitoring_gap(s, s.alive ? s.alive->at : s.last_clock_block_at, t);
    s.last_clock_block_at = t;
    bring_profile_pass_forward(s, t);
}

std::optional<PauseReason> session_away(const DriverState& s) {
    if (s.system_suspended) return PauseReason::SystemSlept;
    if (s.screen_locked) return PauseReason::ScreenLocked;
    return std::nullopt;
}

bool front_can_be_judged(const DriverState& s) { return !s.config.paused_today && !session_away(s); }

void judge_app_in_front(DriverState& s) {
    if (!s.current_foreground || s.current_foreground->empty()) return;
    if (!front_can_be_judged(s)) return;
    // An override outlives the lock and the sleep: another watched application found in
    // front there came up before, not now, so it does not end the override.
    if (const auto* over = std::get_if<state::Overridden>(&s.enforcement))
        if (*s.current_foreground != over->app_id && is_watched_app(s.config, *s.current_foreground)) return;
    feed_state_machine(s, input::Foreground{*s.current_foreground});
}

void handle_violation_outputs(DriverState& s, const std::vector<MachineEvent>& outputs) {
    for (const auto& output : outputs) {
        const auto* violation = std::get_if<event::Violation>(&output);
        if (!violation) continue;
        s.last_violation_at = s.clock.now_utc();
        if (!s.app) continue;
        const std::string body = fmt::format("{} at {}. The wall knows.", find_catalog_entry(violation->app_id),
                                             s.clock.local_time_of_day());
        send_notification(*s.app, NotificationKind::Nabbed, "Dusk watch", body);
    }
}

void feed_state_machine(DriverState& s, StateInput input) { feed_state_machine(s, std::move(input), s.clock); }

void feed_state_machine(DriverState& s, StateInput input, const Clock& clock) {
    const auto outputs = state_machine_step(s.enforcement, std::move(input), s.config, clock);
    if (outputs.empty()) return;
    record_machine_events(s, outputs);
    handle_violation_outputs(s, outputs);
}

}  // namespace dw
