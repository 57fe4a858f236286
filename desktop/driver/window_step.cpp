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

// The driver's clock, with the system's local time as the clock block already read it:
// the tick's month key comes from that reading instead of a second one.
class BlockClock final : public Clock {
public:
    BlockClock(const PlatformClock& clock, PlatformClock::LocalTime local) : clock_(clock), local_(local) {}
    Instant now_utc() const override { return clock_.now_utc(); }
    std::string local_month_key() const override {
        const date::year_month_day ymd{std::chrono::floor<date::days>(local_)};
        return fmt::format("{:04}-{:02}", int(ymd.year()), unsigned(ymd.month()));
    }

private:
    const PlatformClock& clock_;
    PlatformClock::LocalTime local_;
};

json::Sorted window_started_payload(LocalDate night, Instant end, const DailyWindow& window) {
    json::Sorted p = json::Sorted::object();
    p["night"] = format_local_date(night);
    p["planned_end"] = format_rfc3339_z(end);
    p["window"] = fmt::format("{:02}:{:02}-{:02}:{:02}", window.start.hour, window.start.minute, window.end.hour,
                              window.end.minute);
    return p;
}

// The window's time is over; or the wall clock was set back behind its start, out of that
// night's window: it follows the wall clock and closes now, ended across the change. Either
// way its night never starts again, and no other night starts before its planned end: a
// clock set back days never opens the nights it passes over.
void end_window(DriverState& s, Instant now, bool clock_set_back) {
    feed_state_machine(s, input::WindowEnd{s.window_unverified, clock_set_back});
    apply_remote_settings(s, s.open_window->planned_end, now);
    s.open_window.reset();
    s.window_unverified = false;
}

bool clock_set_back_out_of(const DriverState& s, const OpenWindow& open, Instant now) {
    if (!start_lies_ahead(open.started_at, now)) return false;
    const ZonedMoment moment{driver_zone(s), now};
    const DailyWindow& window = s.config.default_window;
    return !window_contains(moment, window) || night_date(moment, window) != open.night;
}

// After a move west the night of the open window may still run in the present zone at
// its planned end: a countdown that counts or an override in force then goes on with what
// it has left, and the window ends when it is over or the countdown stops counting (locked,
// asleep, its application away, the night paused). The planned end stays the one the
// night started with, so nothing else keeps the night open.
bool night_runs_on_west(const DriverState& s, Instant now) {
    const OpenWindow& open = *s.open_window;
    const date::time_zone* zone = driver_zone(s);
    if (open.tz == zone->name()) return false;
    // On a paused night nothing counts, whatever state the countdown was frozen in.
    if (s.config.paused_today) return false;
    // An override keeps it until the tick has ended it, so its end judges the front here.
    const auto* grace = std::get_if<state::Grace>(&s.enforcement);
    if (!(grace && !grace->paused) && !std::holds_alternative<state::Overridden>(s.enforcement)) return false;
    return same_night_ends_later(open.night, zone, s.config.default_window, now).has_value();
}

// A night that started once, in this run or any earlier one, never starts again; a night
// found started is remembered so the log is asked once.
bool night_started_before(DriverState& s, LocalDate night) {
    if (s.night_state.last_night_started == night || s.night_found_started == night) return true;
    if (!s.events) return false;
    auto found = night_window_started(*s.events, format_local_date(night));
    if (!found || !*found) return false;
    s.night_found_started = night;
    return true;
}

// True when a window started.
bool start_window(DriverState& s, Instant now) {
    const date::time_zone* zone = driver_zone(s);
    const ZonedMoment moment{zone, now};
    const DailyWindow& window = s.config.default_window;
    if (!window_contains(moment, window)) return false;
    if (s.night_state.previous_planned_end && now < *s.night_state.previous_planned_end) return false;
    const LocalDate night = night_date(moment, window);
    if (night_started_before(s, night)) return false;

    const Instant end = planned_end(night, zone, window);
    record_event(s, "window_started", now, zone->name(), window_started_payload(night, end, window));
    s.open_window = OpenWindow{night, now, end, std::string(zone->name())};
    save_open_window(*s.open_window, s.data_dir);
    s.night_state.last_night_started = night;
    save_night_state(s.night_state, s.data_dir);
    s.window_unverified = false;

    feed_state_machine(s, input::WindowStart{});
    if (s.first_block_pending) {
        // The application found in front at start counts once, for a window starting now,
        // unless the night is paused or nobody can be in front (then the unlock or the
        // wake judges what is in front).
        std::optional<std::string> first = std::move(s.first_foreground);
        s.first_foreground.reset();
        if (first && !first->empty() && front_can_be_judged(s)) feed_state_machine(s, input::Foreground{std::move(*first)});
    }
    return true;
}

// A countdown, counting or not, or an override stands.
bool countdown_or_override(const EnforcementState& e) {
    return std::holds_alternative<state::Grace>(e) || std::holds_alternative<state::Overridden>(e);
}

// A countdown or an override still in force when the window ends in another zone than it
// opened in, and the new zone's night opens at once, is carried into it with the time it
// has left, as across a wall-clock change.
bool carried_across_zone_change(const DriverState& s, const OpenWindow& open, Instant now) {
    if (open.tz == driver_zone(s)->name()) return false;
    if (std::holds_alternative<state::Grace>(s.enforcement)) return true;
    const auto* o = std::get_if<state::Overridden>(&s.enforcement);
    return o && now < o->until;
}

}  // namespace

void window_step(DriverState& s, Instant now) {
    const PlatformClock::LocalTime local = s.clock.local_now();
    const LocalDate today{std::chrono::floor<date::days>(local)};
    const Nanos offset = local_offset(local, now);
    // A later day is one the clock reaches with the offset it had: a move to a zone whose
    // date is another is no new day.
    const LocalDate today_as_before{
        std::chrono::floor<date::days>(date::local_time<Nanos>{(now + s.last_local_offset).time_since_epoch()})};

    // A pause for a night whose window never started is dropped on a later day; the pause
    // of an open window lasts to its end, whatever date a zone change shows meanwhile.
    if (s.config.paused_today && !s.open_window && today_as_before != s.last_local_date &&
        !window_contains(ZonedMoment{driver_zone(s), now}, s.config.default_window)) {
        s.config.paused_today = false;
        (void)save_config(s.config, s.data_dir);
    }

    std::optional<EnforcementState> carried;
    if (s.open_window) {
        const bool over = now >= s.open_window->planned_end && !night_runs_on_west(s, now);
        // A countdown or an override in force keeps a window the clock was set back behind
        // open until it ends: no other night may take it on before this one's planned end.
        const bool set_back =
            !over && clock_set_back_out_of(s, *s.open_window, now) && !countdown_or_override(s.enforcement);
        // A countdown or an override that only a moved wall clock would end goes on in the
        // window that follows at once; on a paused night it stood still and ends with it.
        const bool paused = s.config.paused_today;
        if ((over || set_back) && s.wall_clock_moved && !paused && countdown_or_override(s.enforcement))
            carried = s.enforcement;
        else if (over && !paused && carried_across_zone_change(s, *s.open_window, now))
            carried = s.enforcement;
        if (over || set_back) end_window(s, now, set_back);
    }
    // The catalog gate guards only the start.
    const bool first_block = s.first_block_pending;
    const bool started = !s.open_window && !s.catalog_gate.monitoring_suspended(s.config) && start_window(s, now);
    if (carried && s.open_window && std::holds_alternative<state::Monitoring>(s.enforcement))
        s.enforcement = std::move(*carried);
    else if (started && !first_block)
        judge_app_in_front(s);
    s.first_block_pending = false;

    if (!s.config.paused_today) feed_state_machine(s, input::Tick{now, session_away(s)}, BlockClock(s.clock, local));
    s.last_local_date = today;
    s.last_local_offset = offset;
}

}  // namespace dw
