// The enforcement state machine: one step turns the current state, one input and the
// settings into the next state and the events to record, and keeps the monthly override
// and pause allowances of the settings up to date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/signed_duration.hpp"
#include "core/time.hpp"

namespace dw {

// Why a running countdown is paused.
enum class PauseReason { ForegroundAway, ScreenLocked, SystemSlept };

namespace state {

// No downtime window is open.
struct Idle {
    bool operator==(const Idle&) const = default;
};
// The window is open and no countdown runs.
struct Monitoring {
    bool operator==(const Monitoring&) const = default;
};
// An override lets `app_id` run until `until`.
struct Overridden {
    std::string app_id;
    Instant until;
    bool app_foreground = false;  // that application is in front now
    bool operator==(const Overridden&) const = default;
};
// A countdown for `watched_app`. Consumed time is `elapsed_before_current` while paused,
// plus the time since `started_at` while running. `paused` is false exactly when
// `paused_reason` and `paused_at` are both absent.
struct Grace {
    Instant started_at;
    std::string watched_app;
    SignedDuration elapsed_before_current;
    bool paused = false;
    std::optional<PauseReason> paused_reason;
    std::optional<Instant> paused_at;
    bool operator==(const Grace&) const = default;
};
// Kept for stored states; nothing enters it and only a window end leaves it.
struct Resolved {
    bool operator==(const Resolved&) const = default;
};
// The countdown ran out; held until the window ends.
struct Violation {
    Instant violation_at;
    bool operator==(const Violation&) const = default;
};

}  // namespace state

// The alternatives are in ordinal order.
using EnforcementState =
    std::variant<state::Idle, state::Monitoring, state::Overridden, state::Grace, state::Resolved, state::Violation>;

namespace input {

struct Foreground {
    std::string app_id;
};
struct ScreenLocked {};
struct ScreenUnlocked {};
struct SystemSuspended {};
// `screen_locked`: the session is still locked as the system wakes (the lock came while
// it slept, or before the sleep of a countdown already paused).
struct SystemResumed {
    bool screen_locked = false;
};
// `now` is the caller's current time; rules that say so use it instead of the clock.
// `away`: nobody can be in front (the session is locked or the system is suspending), so
// no countdown runs: a running one pauses for that reason, and an override that runs out
// leaves the application to be judged when the session is back.
struct Tick {
    Instant now;
    std::optional<PauseReason> away;
    explicit Tick(Instant at, std::optional<PauseReason> away_reason = std::nullopt) : now(at), away(away_reason) {}
};
struct RequestOverride {};
struct RequestPause {};
struct WindowStart {};
struct WindowEnd {
    bool unverified = false;
    bool ended_after_gap = false;
};

}  // namespace input

using StateInput = std::variant<input::Foreground, input::ScreenLocked, input::ScreenUnlocked, input::SystemSuspended,
                                input::SystemResumed, input::Tick, input::RequestOverride, input::RequestPause,
                                input::WindowStart, input::WindowEnd>;

namespace event {

struct WindowStarted {
    bool operator==(const WindowStarted&) const = default;
};
struct WindowCompleted {
    bool clean = true;
    std::uint64_t locked_seconds = 0;
    bool unverified = false;
    bool ended_after_gap = false;
    bool operator==(const WindowCompleted&) const = default;
};
struct GraceStarted {
    std::string app_id;
    std::uint32_t grace_seconds_given = 0;
    bool operator==(const GraceStarted&) const = default;
};
// A countdown paused away from the front reached the away limit.
struct GraceResolved {
    bool operator==(const GraceResolved&) const = default;
};
struct Violation {
    std::string app_id;
    std::string window_start_local;  // "HH:MM"
    std::int64_t foreground_seconds = 0;
    std::uint32_t grace_seconds_given = 0;
    bool operator==(const Violation&) const = default;
};
struct OverrideUsed {
    bool operator==(const OverrideUsed&) const = default;
};
struct OverrideExpired {
    bool operator==(const OverrideExpired&) const = default;
};
struct PauseUsed {
    bool operator==(const PauseUsed&) const = default;
};

}  // namespace event

// The alternatives are in ordinal order.
using MachineEvent = std::variant<event::WindowStarted, event::WindowCompleted, event::GraceStarted,
                                  event::GraceResolved, event::Violation, event::OverrideUsed, event::OverrideExpired,
                                  event::PauseUsed>;

inline constexpr std::int64_t OVERRIDE_LENGTH_SECS = 1800;
inline constexpr std::int64_t AWAY_LIMIT_SECS = 119;  // away for more whole seconds than this resolves
inline constexpr std::uint8_t OVERRIDES_PER_MONTH = 2;
inline constexpr std::uint8_t PAUSES_PER_MONTH = 4;

// A window that ends after a violation is a fall whatever gaps followed it: its completion
// is never marked unverified.
//
// Rolls the monthly allowances over when the local month changed, applies the first
// matching transition, stores the new state in `state` and updates the allowance counters
// of `config` from the produced events (0, 1 or 2, in recording order). `config` is
// changed in memory only; saving it is the caller's job.
//
// Time: `clock` is read for the month key and wherever a rule uses the current time
// (starting a countdown on a foreground change, pausing, resuming, granting an override);
// the exhaustion test, the away limit, the override expiry, the violation instant and a
// countdown started at override expiry use the Tick's own `now`. A countdown whose
// consumed time is negative (a clock set back behind its start) is never exhausted.
std::vector<MachineEvent> state_machine_step(EnforcementState& state, StateInput input, Config& config,
                                             const Clock& clock);

// The wall clock was moved by `change` (not time passing): the countdown's start and pause
// instants and the override's end move with it, so that they go on counting the time that
// really passed. Instants are held at the ends of their range.
void follow_wall_clock_change(EnforcementState& state, Nanos change);

}  // namespace dw
