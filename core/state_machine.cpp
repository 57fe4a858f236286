#include "core/state_machine.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

namespace dw {

namespace {

void roll_month(Config& config, const Clock& clock) {
    std::string key = clock.local_month_key();
    if (config.last_month_key && *config.last_month_key == key) return;
    config.overrides_remaining_this_month = OVERRIDES_PER_MONTH;
    config.pauses_used_this_month = 0;
    config.last_month_key = std::move(key);
}

std::uint32_t grace_given(const Config& config) { return config.strict_mode ? 0 : config.grace_seconds; }

// Moves `app_id` into a fresh countdown started at `at`.
void start_countdown(EnforcementState& state, std::string app_id, Instant at, const Config& config,
                     std::vector<MachineEvent>& events) {
    events.push_back(event::GraceStarted{app_id, grace_given(config)});
    state = state::Grace{at, std::move(app_id), SignedDuration{}, false, std::nullopt, std::nullopt};
}

void pause(state::Grace& g, PauseReason reason, const Clock& clock) {
    g.elapsed_before_current = plus_elapsed(g.elapsed_before_current, g.started_at, clock.now_utc());
    g.paused_at = clock.now_utc();
    g.paused = true;
    g.paused_reason = reason;
}

void resume(state::Grace& g, const Clock& clock) {
    g.started_at = clock.now_utc();
    g.paused = false;
    g.paused_reason.reset();
    g.paused_at.reset();
}

bool running(const state::Grace& g) { return !g.paused; }
bool paused_for(const state::Grace& g, PauseReason r) { return g.paused && g.paused_reason == r; }

Instant shifted(Instant t, Nanos change) {
    Instant out;
    if (add_checked(t, change, out)) return out;
    return change < Nanos::zero() ? Instant::min() : Instant::max();
}

Instant override_end(Instant from) {
    Instant until;
    if (!add_checked(from, std::chrono::seconds(OVERRIDE_LENGTH_SECS), until)) until = Instant::max();
    return until;
}

void step_idle(EnforcementState& state, const StateInput& input, const Config& config,
               std::vector<MachineEvent>& events) {
    if (std::holds_alternative<input::WindowStart>(input)) {
        state = state::Monitoring{};
        events.push_back(event::WindowStarted{});
    } else if (std::holds_alternative<input::RequestPause>(input)) {
        if (!config.paused_today && config.pauses_used_this_month < PAUSES_PER_MONTH)
            events.push_back(event::PauseUsed{});
    }
}

void step_monitoring(EnforcementState& state, StateInput& input, const Config& config, const Clock& clock,
                     std::vector<MachineEvent>& events) {
    if (auto* fg = std::get_if<input::Foreground>(&input)) {
        if (is_watched_app(config, fg->app_id))
            start_countdown(state, std::move(fg->app_id), clock.now_utc(), config, events);
    } else if (std::holds_alternative<input::RequestPause>(input)) {
        if (!config.paused_today && config.pauses_used_this_month < PAUSES_PER_MONTH)
            events.push_back(event::PauseUsed{});
    }
}

void step_grace(EnforcementState& state, state::Grace& g, StateInput& input, const Config& config,
                const Clock& clock, std::vector<MachineEvent>& events) {
    if (auto* fg = std::get_if<input::Foreground>(&input)) {
        bool watched = is_watched_app(config, fg->app_id);
        if (!g.paused && !g.paused_reason && !g.paused_at && !watched) {
            pause(g, PauseReason::ForegroundAway, clock);
        } else if (paused_for(g, PauseReason::ForegroundAway) && watched) {
            resume(g, clock);
            g.watched_app = std::move(fg->app_id);
        }
    } else if (std::holds_alternative<input::ScreenLocked>(input)) {
        if (running(g)) pause(g, PauseReason::ScreenLocked, clock);
    } else if (std::holds_alternative<input::SystemSuspended>(input)) {
        if (running(g)) pause(g, PauseReason::SystemSlept, clock);
    } else if (std::holds_alternative<input::ScreenUnlocked>(input)) {
        if (paused_for(g, PauseReason::ScreenLocked)) resume(g, clock);
    } else if (const auto* resumed = std::get_if<input::SystemResumed>(&input)) {
        // Waking into a locked session: the countdown waits for the unlock.
        if (paused_for(g, PauseReason::SystemSlept)) {
            if (resumed->screen_locked) g.paused_reason = PauseReason::ScreenLocked;
            else resume(g, clock);
        }
    } else if (auto* tick = std::get_if<input::Tick>(&input)) {
        if (running(g) && tick->away) {
            pause(g, *tick->away, clock);
        } else if (running(g)) {
            std::uint32_t given = grace_given(config);
            std::int64_t s = whole_seconds_plus_elapsed(g.elapsed_before_current, g.started_at, tick->now);
            // Signed: a clock set back behind the start gives a negative count, which must
            // not end the countdown.
            if (s >= static_cast<std::int64_t>(given)) {
                const TimeOfDay& start = config.default_window.start;
                events.push_back(event::Violation{std::move(g.watched_app),
                                                  fmt::format("{:02}:{:02}", start.hour, start.minute), s, given});
                state = state::Violation{tick->now};
            }
        } else if (paused_for(g, PauseReason::ForegroundAway) && g.paused_at &&
                   whole_seconds_between(*g.paused_at, tick->now) > AWAY_LIMIT_SECS) {
            state = state::Monitoring{};
            events.push_back(event::GraceResolved{});
        }
    } else if (std::holds_alternative<input::RequestOverride>(input)) {
        if (config.overrides_remaining_this_month > 0) {
            Instant until = override_end(clock.now_utc());
            // A countdown paused because its application left the front says that
            // application is not in front now.
            const bool in_front = !paused_for(g, PauseReason::ForegroundAway);
            state = state::Overridden{std::move(g.watched_app), until, in_front};
            events.push_back(event::OverrideUsed{});
        }
    }
}

void step_overridden(EnforcementState& state, state::Overridden& o, StateInput& input, const Config& config,
                     const Clock& clock, std::vector<MachineEvent>& events) {
    if (auto* fg = std::get_if<input::Foreground>(&input)) {
        if (fg->app_id == o.app_id) {
            o.app_foreground = true;
        } else if (is_watched_app(config, fg->app_id)) {
            start_countdown(state, std::move(fg->app_id), clock.now_utc(), config, events);
        } else {
            o.app_foreground = false;
        }
    } else if (auto* tick = std::get_if<input::Tick>(&input)) {
        if (tick->now < o.until) return;
        events.push_back(event::OverrideExpired{});
        if (o.app_foreground && !tick->away)
            start_countdown(state, std::move(o.app_id), tick->now, config, events);
        else
            state = state::Monitoring{};
    }
}

void keep_books(const std::vector<MachineEvent>& events, Config& config) {
    for (const auto& e : events) {
        if (std::holds_alternative<event::WindowCompleted>(e)) {
            config.paused_today = false;
        } else if (std::holds_alternative<event::OverrideUsed>(e)) {
            if (config.overrides_remaining_this_month > 0) --config.overrides_remaining_this_month;
        } else if (std::holds_alternative<event::PauseUsed>(e)) {
            if (config.pauses_used_this_month < PAUSES_PER_MONTH) ++config.pauses_used_this_month;
            config.paused_today = true;
        }
    }
}

}  // namespace

void follow_wall_clock_change(EnforcementState& state, Nanos change) {
    if (auto* g = std::get_if<state::Grace>(&state)) {
        g->started_at = shifted(g->started_at, change);
        if (g->paused_at) g->paused_at = shifted(*g->paused_at, change);
    } else if (auto* o = std::get_if<state::Overridden>(&state)) {
        o->until = shifted(o->until, change);
    }
}

std::vector<MachineEvent> state_machine_step(EnforcementState& state, StateInput input, Config& config,
                                             const Clock& clock) {
    roll_month(config, clock);

    std::vector<MachineEvent> events;
    if (auto* end = std::get_if<input::WindowEnd>(&input)) {
        bool clean = !std::holds_alternative<state::Violation>(state);
        state = state::Idle{};
        events.push_back(event::WindowCompleted{clean, 0, clean && end->unverified, end->ended_after_gap});
    } else if (std::holds_alternative<state::Idle>(state)) {
        step_idle(state, input, config, events);
    } else if (std::holds_alternative<state::Monitoring>(state)) {
        step_monitoring(state, input, config, clock, events);
    } else if (auto* g = std::get_if<state::Grace>(&state)) {
        step_grace(state, *g, input, config, clock, events);
    } else if (auto* o = std::get_if<state::Overridden>(&state)) {
        step_overridden(state, *o, input, config, clock, events);
    }
    // Resolved and Violation are left only by the window end.

    keep_books(events, config);
    return events;
}

}  // namespace dw
