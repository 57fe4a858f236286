// Nights of the event log and the runs of kept nights: one rule for the reports' night
// rows and both streak numbers. An event belongs to the night whose window it happened
// in, from that window's window_started to its completion, and its hours are read in the
// zone that window was opened in. An event outside any window belongs to the night of its
// own time in the zone stored with it (a completion 300 s earlier, so that one written at
// the window's end still closes that night; a pause to the night it names). The history
// begins with the first night any event belongs to: nights before it are none.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/daily_window.hpp"
#include "core/event_log.hpp"
#include "core/local_date.hpp"
#include "core/time.hpp"

namespace dw {

enum class NightStatus { Clean, Fall, Unverified, Paused };
// "clean", "fall", "unverified" or "paused".
std::string_view night_status_text(NightStatus status);

// The night arithmetic and the zone lookup of the caller (core keeps none of its own).
struct NightDating {
    using Moment = date::zoned_time<Nanos, const date::time_zone*>;
    DailyWindow window;
    const date::time_zone* zone = nullptr;  // the present zone; also for stored zones not found
    LocalDate (*night_of)(const Moment&, const DailyWindow&) = nullptr;
    Instant (*planned_end)(LocalDate, const date::time_zone*, const DailyWindow&) = nullptr;
    const date::time_zone* (*find_zone)(std::string_view) = nullptr;
};

// One night's events, gathered in seq order.
struct NightEvents {
    date::sys_days night{};
    const date::time_zone* zone = nullptr;  // where the night's hours are read
    bool paused = false;
    const EventRow* completion = nullptr;  // the last
    const EventRow* violation = nullptr;   // the first
    const EventRow* grace = nullptr;       // the first
};

// A finished night of the history and the running count of kept nights after it.
struct NightOutcome {
    NightEvents events;
    NightStatus status = NightStatus::Unverified;
    std::uint32_t streak = 0;
};

struct NightStreaks {
    std::uint32_t current = 0;
    std::uint32_t longest = 0;
    bool operator==(const NightStreaks&) const = default;
};

// The most recent night whose window is over at `now`.
date::sys_days last_finished_night(const NightDating& dating, Instant now);

// A night with a violation (or a completion that says it was not clean) is a fall,
// whatever else it holds; then a pause; then the completion's `unverified`; a completion
// otherwise is clean; no completion is unverified.
NightStatus night_status(const NightEvents& night);

// `events` ascending by seq. Every night from the first one an event belongs to up to
// `last`, oldest first: a night without events is unverified; one without a completion
// whose window has not ended by `now` is left out. A fall sets the count to 0, a pause
// keeps it, any other night adds one. The rows point into `events`.
std::vector<NightOutcome> night_history(std::span<const EventRow> events, const NightDating& dating,
                                        date::sys_days last, Instant now);

// The count after the last night, and the largest count reached.
NightStreaks streaks_of(std::span<const NightOutcome> history);

// What the nights are made of: every window_started, window_completed, pause_used and
// violation of the log, and the grace_started from `grace_from` to `grace_to` (both
// included); ascending seq. Fails with the error's display text.
Expected<std::vector<EventRow>, std::string> read_night_events(EventLog& log, Instant grace_from, Instant grace_to);

// The streaks of the whole log up to the last night that is over at `now`.
Expected<NightStreaks, std::string> night_streaks(EventLog& log, const NightDating& dating, Instant now);

}  // namespace dw
