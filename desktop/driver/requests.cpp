#include "desktop/driver/requests.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/config.hpp"
#include "core/daily_window.hpp"
#include "core/number_text.hpp"
#include "core/state_machine.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/driver/profile_pass.hpp"
#include "desktop/driver/record_events.hpp"
#include "desktop/driver/shared_status.hpp"
#include "desktop/driver/status.hpp"
#include "desktop/driver/wall_clock.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/sync_files.hpp"

namespace dw {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The driver never waits for a requester: an answer nobody takes any more is dropped.
template <class T>
void answer(ReplySender<T>& reply, T value) {
    (void)reply.send(std::move(value));
}

// A page reads the settings and the status right after a change's reply: they are
// published before the reply goes, not at the end of a pass that may still wait on the
// network.
template <class T>
void publish_and_answer(DriverState& s, ReplySender<T>& reply, T value) {
    publish_status(s);
    answer(reply, std::move(value));
}

template <class Event>
bool produced(const std::vector<MachineEvent>& outputs) {
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const MachineEvent& e) { return std::holds_alternative<Event>(e); });
}

// Override and pause: one step, its rows, and config.json when an allowance was spent.
template <class Spent>
std::vector<MachineEvent> step_and_record(DriverState& s, StateInput input) {
    follow_wall_clock(s);
    auto outputs = state_machine_step(s.enforcement, std::move(input), s.config, s.clock);
    record_machine_events(s, outputs);
    if (produced<Spent>(outputs)) (void)save_config(s.config, s.data_dir);
    return outputs;
}

struct TimePieces {
    std::string_view hour;
    std::string_view minute;
};

std::optional<TimePieces> split_time(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    return TimePieces{text.substr(0, colon), text.substr(colon + 1)};
}

// The requested window, checked in the order the user's mistakes are reported.
Expected<DailyWindow, std::string> read_requested_window(std::string_view start_text, std::string_view end_text) {
    const auto start = split_time(start_text);
    const auto end = split_time(end_text);
    if (!start || !end) return unexpected(std::string("Invalid time format"));

    std::uint32_t numbers[4];
    const std::string_view pieces[4] = {start->hour, start->minute, end->hour, end->minute};
    for (int i = 0; i < 4; ++i) {
        const auto n = read_u32_text(pieces[i]);
        if (!n) return unexpected(std::string(i % 2 == 0 ? "Invalid hour" : "Invalid minute"));
        numbers[i] = *n;
    }
    for (int i = 0; i < 4; ++i) {
        if (numbers[i] > (i % 2 == 0 ? 23u : 59u)) return unexpected(ConfigError::invalid_time().to_string());
    }
    return DailyWindow{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

std::optional<Mode> read_requested_mode(std::string_view text) {
    if (text == "Public" || text == "Honor") return Mode::Public;
    if (text == "Hardcore") return Mode::Hardcore;
    return std::nullopt;
}

RequestOutcome set_config(DriverState& s, DriverCommand::SetConfig& request) {
    // The settings in force decide, not the requested ones.
    const Instant now = s.clock.now_utc();
    if (s.open_window || window_contains(ZonedMoment(driver_zone(s), now), s.config.default_window))
        return unexpected(std::string("Settings can't be changed during downtime -- try again during the day"));

    auto window = read_requested_window(request.downtime_start, request.downtime_end);
    if (!window) return unexpected(std::move(window).error());
    if (request.grace_seconds < 60 || request.grace_seconds > 300)
        return unexpected(ConfigError::invalid_grace_seconds().to_string());
    Config candidate = clone_config(s.config);
    candidate.default_window = *window;
    if (auto valid = validate_downtime_window(candidate.default_window); !valid)
        return unexpected(valid.error().to_string());
    const auto mode = read_requested_mode(request.mode);
    if (!mode) return unexpected("Invalid mode: must be 'Hardcore' or 'Public', got '" + request.mode + "'");

    s.config.default_window = *window;
    s.config.grace_seconds = request.grace_seconds;
    s.config.mode = *mode;
    s.config.strict_mode = *mode == Mode::Hardcore;
    if (auto saved = save_config(s.config, s.data_dir); !saved) return unexpected(std::move(saved).error());

    record_event(s, "config_changed", now, driver_zone(s)->name(), json::Sorted::object());

    // A linked account gets the new settings pushed by the profile pass of the next pass.
    if (load_session_creds(s.data_dir / CREDENTIALS_FILE)) {
        s.sync_state.dirty = true;
        (void)save_sync_state(s.sync_state, s.data_dir);
        bring_profile_pass_forward(s, now);
    }
    return {};
}

RequestOutcome save_outcome(DriverState& s) { return save_config(s.config, s.data_dir); }

// The receiver goes back where the shell starts drivers from, so a later pairing can.
void return_to_start_slot(DriverState& s, MonitorReceiver receiver) {
    if (s.app_state) return_receiver(*s.app_state, std::move(receiver));
}

PassOutcome stop(DriverState& s, DriverCommand::Stop& request) {
    if (s.app) {
        if (TrayIcon* tray = s.app->tray_by_id(MAIN_TRAY_ID)) (void)tray->set_title("");
    }
    // A requester that gave up cannot hand the receiver back itself.
    if (auto sent = request.reply.send(std::move(s.monitor_rx)); !sent)
        return_to_start_slot(s, std::move(sent).error());
    return PassOutcome::Stop;
}

}  // namespace

PassOutcome handle_driver_request(DriverState& s) {
    auto command = s.request_rx.try_recv();
    if (!command) return PassOutcome::Continue;
    if (auto* request = std::get_if<DriverCommand::Stop>(&command->value)) return stop(s, *request);

    std::visit(Overloaded{
                   [&](DriverCommand::RequestOverride&) {
                       step_and_record<event::OverrideUsed>(s, input::RequestOverride{});
                   },
                   [&](DriverCommand::RequestPauseToday& r) {
                       const auto outputs = step_and_record<event::PauseUsed>(s, input::RequestPause{});
                       publish_and_answer(s, r.reply,
                                          PauseTodayReply{produced<event::PauseUsed>(outputs),
                                                          std::uint32_t{pauses_remaining(s.config)}});
                   },
                   [&](DriverCommand::SetConfig& r) { publish_and_answer(s, r.reply, set_config(s, r)); },
                   [&](DriverCommand::SetWatchedApps& r) {
                       set_watched_apps(s.config, r.catalog.apps, s.data_dir);
                       publish_and_answer(s, r.reply, static_cast<std::uint32_t>(s.config.watched_apps.size()));
                   },
                   [&](DriverCommand::SetUsageTracking& r) {
                       s.config.usage_tracking_enabled = r.enabled;
                       publish_and_answer(s, r.reply, save_outcome(s));
                   },
                   [&](DriverCommand::SetIdleThresholdSecs& r) {
                       if (r.seconds < 60 || r.seconds > 600) {
                           answer(r.reply, RequestOutcome(unexpected(
                                               "Invalid idle threshold: " +
                                               ConfigError::invalid_idle_threshold().to_string())));
                           return;
                       }
                       s.config.idle_threshold_secs = r.seconds;
                       publish_and_answer(s, r.reply, save_outcome(s));
                   },
                   [&](DriverCommand::Stop&) {},  // handled above
               },
               command->value);
    s.publication_mark = true;
    return PassOutcome::Continue;
}

}  // namespace dw
