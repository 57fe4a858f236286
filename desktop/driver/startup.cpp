#include "desktop/driver/startup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/enforcement_state_json.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/unicode.hpp"
#include "core/utf8_path.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "desktop/driver/monitor_step.hpp"
#include "desktop/driver/record_events.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/server/credentials.hpp"
#include "windows/logon_time.hpp"
#include "windows/session_lock.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

// A window whose window_started row has no window_completed after it.
struct DanglingWindow {
    std::uint64_t seq = 0;
    LocalDate night;
    Instant started_at;
    Instant planned_end;
    const date::time_zone* zone = nullptr;
    bool has_planned_end = false;
};

const date::time_zone* zone_named(std::string_view name) { return zone_or_utc(find_time_zone(name)); }

std::string zone_name(const date::time_zone* zone) { return std::string(zone_or_utc(zone)->name()); }

// A failing query counts as no row.
std::optional<DanglingWindow> find_dangling_window(DriverState& s, const std::optional<OpenWindow>& stored) {
    auto latest = latest_window_started(*s.events);
    if (!latest || !*latest) return std::nullopt;
    const EventRow& row = **latest;
    auto completed = window_completed_after(*s.events, row.seq);
    if (!completed || *completed) return std::nullopt;

    DanglingWindow w;
    w.seq = row.seq;
    w.has_planned_end = row.payload.is_object() && row.payload.contains("planned_end");
    if (stored && stored->started_at == row.occurred_at) {
        w.night = stored->night;
        w.started_at = stored->started_at;
        w.planned_end = stored->planned_end;
        w.zone = zone_named(stored->tz);
    } else {
        // Rebuilt from the row with the settings of today.
        w.zone = zone_named(row.local_tz);
        w.started_at = row.occurred_at;
        w.night = night_date(ZonedMoment{w.zone, w.started_at}, s.config.default_window);
        w.planned_end = planned_end(w.night, w.zone, s.config.default_window);
    }
    return w;
}

// Records the gap since the previous run when it overlaps the window; true when the
// window is to be treated as unverified.
bool check_gap_since_last_run(DriverState& s, const DanglingWindow& w, Instant now) {
    const Instant logon = session_logon_time();
    Instant from;
    GapKind kind;
    std::int64_t slept = 0;
    if (s.alive) {
        from = s.alive->at;
        slept = slept_seconds_since(*s.alive, {s.clock.unbiased_interrupt_time_nanos(), s.clock.interrupt_time_nanos()});
        kind = classify_gap(from, now, logon, slept);
    } else {
        // Without a heartbeat the last trace of the previous run is its newest row or usage.
        from = w.started_at;
        if (auto last = last_activity_at(*s.events); last && *last) from = std::max(from, **last);
        if (logon > from) kind = GapKind::PoweredOff;
        else if (w.has_planned_end) kind = GapKind::Unexplained;
        else return false;  // a window of an older version: nothing is known of the gap
    }
    const std::int64_t overlap = gap_overlap_seconds(from, now, w.started_at, w.planned_end);
    if (overlap > 0)
        record_event(s, "monitoring_gap", now, std::string(driver_zone(s)->name()), monitoring_gap_payload(from, now, kind, slept));
    return kind == GapKind::Unexplained && overlap >= 120;
}

void resume_window(DriverState& s, const DanglingWindow& w, bool unverified) {
    fmt::print(stderr, "Resuming a downtime window a previous run left open\n");
    s.open_window = OpenWindow{w.night, w.started_at, w.planned_end, zone_name(w.zone)};
    save_open_window(*s.open_window, s.data_dir);
    s.night_state.last_night_started = w.night;
    s.night_state.previous_planned_end = w.planned_end;
    save_night_state(s.night_state, s.data_dir);
    s.enforcement = state::Monitoring{};
    s.window_unverified = unverified;
}

// The night's fall as the log holds it: the first violation row after the window's start.
std::optional<Instant> fall_of_window(DriverState& s, const DanglingWindow& w) {
    auto rows = events_after(*s.events, w.seq);
    if (!rows) return std::nullopt;
    for (const EventRow& r : *rows)
        if (r.type == "violation") return r.occurred_at;
    return std::nullopt;
}

// A window whose start lies ahead was started while the clock was wrong: nothing waits
// for its planned end, so tonight's and tomorrow's windows start at their own times.
void close_window(DriverState& s, const DanglingWindow& w, bool unverified, Instant now) {
    fmt::print(stderr, "Closing a downtime window a previous run left dangling\n");
    bool clean = true;
    if (auto rows = events_after(*s.events, w.seq))
        clean = std::none_of(rows->begin(), rows->end(), [](const EventRow& r) { return r.type == "violation"; });
    // A fall stays a fall whatever gaps followed it.
    if (auto row = machine_event_row(event::WindowCompleted{clean, 0, clean && unverified, true}, w.night))
        record_event(s, row->first, now, std::string(driver_zone(s)->name()), std::move(row->second));
    s.night_state.last_night_started = w.night;
    // Also when the clock was set back before the window's start: no night opens before
    // the end this one was planned to have.
    apply_remote_settings(s, w.planned_end, now);
}

// grace_state.json: tonight's countdown, override or fall is taken over, any other record
// removed; a file that does not read is left alone.
void restore_grace(DriverState& s, bool in_window, LocalDate night, Instant now) {
    const auto path = s.data_dir / GRACE_STATE_FILE_NAME;
    auto text = read_file(path);
    if (!text) return;
    auto file = parse_grace_file(*text);
    if (!file) return;
    auto& state = file->state;
    const LocalDate window_date = file->window_date;
    if (window_date == night && in_window && kept_across_restart(state)) {
        if (auto* grace = std::get_if<state::Grace>(&state)) {
            // The time the program was not running is never front time: a running
            // countdown counts on from now, whatever the clocks did meanwhile.
            if (!grace->paused) grace->started_at = now;
            if (grace->paused_at) grace->paused_at = std::min(*grace->paused_at, now);
            fmt::print(stderr, "Resuming grace countdown persisted before the last exit\n");
        }
        s.enforcement = std::move(state);
        s.grace_file.written_text = std::move(*text);
    } else {
        (void)remove_file(path);
    }
}

// A program starts in an awake session, locked or not as Windows says. Behind the lock
// screen a countdown waits for the unlock, paused for the lock. Otherwise a countdown
// paused for a lock or a sleep that is over follows the present, counting on only once
// the watched application is found in front.
void follow_the_present(DriverState& s, Instant now) {
    auto* grace = std::get_if<state::Grace>(&s.enforcement);
    if (!grace) return;
    if (s.screen_locked) {
        if (!grace->paused) {
            grace->elapsed_before_current = plus_elapsed(grace->elapsed_before_current, grace->started_at, now);
            grace->paused = true;
            grace->paused_reason = PauseReason::ScreenLocked;
            grace->paused_at = now;
        } else if (grace->paused_reason == PauseReason::SystemSlept) {
            grace->paused_reason = PauseReason::ScreenLocked;
        }
        return;
    }
    if (!grace->paused || grace->paused_reason == PauseReason::ForegroundAway) return;
    grace->paused_reason = PauseReason::ForegroundAway;
    grace->paused_at = now;
}

}  // namespace

Expected<void, std::string> start_up(DriverState& s) {
    const auto db_path = s.data_dir / "events.db";
    if (!is_valid_utf8(path_to_utf8(db_path))) return unexpected(std::string("Invalid path"));
    auto log = open_event_log(db_path, [clock = s.clock] { return clock.now_utc(); });
    if (!log) return unexpected("Failed to open event log: " + log.error().to_string());
    s.events.emplace(std::move(*log));

    s.current_tz = local_tz();
    const Instant start = s.clock.now_utc();

    s.alive = load_alive_state(s.data_dir);
    const std::optional<OpenWindow> stored_window = load_open_window(s.data_dir);
    s.night_state = load_night_state(s.data_dir);
    s.sync_state = load_sync_state(s.data_dir);
    s.pending_settings = load_pending_settings(s.data_dir);

    s.current_foreground = s.first_foreground;
    s.screen_locked = session_locked().value_or(false);
    s.sync_status_reset_at.reset();
    const Instant now = s.clock.now_utc();

    std::optional<Instant> dangling_fall;
    std::optional<LocalDate> closed_night;
    if (auto dangling = find_dangling_window(s, stored_window)) {
        const bool unverified = check_gap_since_last_run(s, *dangling, now);
        if (now < dangling->planned_end && !start_lies_ahead(dangling->started_at, now)) {
            resume_window(s, *dangling, unverified);
            dangling_fall = fall_of_window(s, *dangling);
        } else {
            close_window(s, *dangling, unverified, now);
            closed_night = dangling->night;
        }
    } else if (stored_window) {
        clear_open_window(s.data_dir);
    }

    bool in_window = true;
    LocalDate night;
    if (s.open_window) {
        night = s.open_window->night;
    } else {
        const ZonedMoment moment{driver_zone(s), now};
        in_window = window_contains(moment, s.config.default_window);
        night = night_date(moment, s.config.default_window);
        // A night whose window closed, at this start or in an earlier run, is over: nothing
        // of it is taken over, even where the present zone's clock still reads that night
        // (a move west), and the file of a run stopped before it was removed goes.
        if (closed_night == night || s.night_state.last_night_started == night) in_window = false;
    }
    restore_grace(s, in_window, night, now);
    // The log knows the night's fall even when the file could not say so.
    if (dangling_fall) s.enforcement = state::Violation{*dangling_fall};
    const bool resumed = s.open_window || kept_across_restart(s.enforcement);
    if (resumed) {
        follow_the_present(s, now);
        // The application in front is judged once, against the state the night is in; on
        // a paused night not at all, and behind the lock screen at the unlock.
        std::optional<std::string> first = std::move(s.first_foreground);
        s.first_foreground.reset();
        if (first && !first->empty() && front_can_be_judged(s))
            feed_state_machine(s, input::Foreground{std::move(*first)});
    }

    s.first_block_pending = !s.open_window;
    s.grace_file.grace_persisted = kept_across_restart(s.enforcement);
    const PlatformClock::LocalTime local_at_start = s.clock.local_now();
    s.last_local_date = LocalDate{std::chrono::floor<date::days>(local_at_start)};
    s.last_local_offset = local_offset(local_at_start, start);
    s.last_clock_block_at = start;
    s.last_zone_check_at = start;
    // A start is a moment the agent was known alive: the next gap is measured from here,
    // so short restarts never add up into one long gap.
    s.last_heartbeat_at = start;
    write_heartbeat(s, start);
    s.last_usage_credit_at = start;
    s.clock_pair = read_clock_pair(s);
    s.next_event_upload_at = start + std::chrono::seconds{60};
    if (auto session = load_session_creds(s.data_dir / CREDENTIALS_FILE)) s.streak = session->streak_current_days;

    // A damaged log the set-up kept aside is told for the driver's whole life.
    s.published.snapshot.history_set_aside = s.shared_status->snapshot().history_set_aside;
    publish_status(s);
    s.api.emplace(api_client());

    if (!s.sync_status_reset_at) emit_settings_sync_changed(s, base_sync_status(s));
    return {};
}

}  // namespace dw
