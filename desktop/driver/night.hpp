// Nights: a downtime window is named by the local date on which it starts. The night
// arithmetic (inside the window, which night, when it ends) and the two small files that
// let a running window survive a restart (night_state.json, open_window.json).
#pragma once

#include <date/tz.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/daily_window.hpp"
#include "core/local_date.hpp"
#include "core/time.hpp"
#include "windows/time_zone.hpp"

namespace dw {

// A UTC instant seen in an IANA zone: its local date and time of day use the offset in
// force at that instant.
using ZonedMoment = date::zoned_time<Nanos, const date::time_zone*>;

// The start minute is inside, the end minute outside; a window that crosses midnight
// (or whose start equals its end) wraps, so start == end contains every moment.
bool window_contains(const ZonedMoment& moment, const DailyWindow& window);
// The night a moment belongs to: the day before when the window crosses midnight and
// the moment lies before the end.
LocalDate night_date(const ZonedMoment& moment, const DailyWindow& window);
// When that night's window ends, in UTC. A repeated local end time takes the earlier
// instant; a skipped one moves forward minute by minute to the first that exists.
Instant planned_end(LocalDate night, const date::time_zone* zone, const DailyWindow& window);

// A window whose start lies more than this ahead of the clock was started before the wall
// clock was set back behind it.
inline constexpr std::chrono::minutes START_AHEAD_SLACK{1};
bool start_lies_ahead(Instant started_at, Instant now);

// A window whose zone was left (a move west) while its night still runs in `zone` at
// `now`: when that night ends there, if later than now. The night goes on to that end
// instead of ending and starting again.
std::optional<Instant> same_night_ends_later(LocalDate night, const date::time_zone* zone, const DailyWindow& window,
                                             Instant now);

inline constexpr const char* NIGHT_STATE_FILE_NAME = "night_state.json";
inline constexpr const char* OPEN_WINDOW_FILE_NAME = "open_window.json";

struct NightState {
    std::optional<LocalDate> last_night_started;  // a window never starts twice for a night
    std::optional<Instant> previous_planned_end;  // no new window starts before this
    bool operator==(const NightState&) const = default;
};

// The window that is running now.
struct OpenWindow {
    LocalDate night;
    Instant started_at;  // occurred_at of its window_started row
    Instant planned_end;
    std::string tz;      // IANA name of the zone in force at the start
    bool operator==(const OpenWindow&) const = default;
};

// Compact JSON in field order; instants in the "Z" form.
std::string serialize_night_state(const NightState& state);
std::string serialize_open_window(const OpenWindow& window);
// The object or the positional array form; anything malformed reads as absent (for
// NightState: both fields absent).
NightState parse_night_state(std::string_view text);
std::optional<OpenWindow> parse_open_window(std::string_view text);

// The writers replace the whole file atomically and drop any failure: the copy in memory
// is what counts for the running driver. The folder is not created.
void save_night_state(const NightState& state, const std::filesystem::path& dir);
void save_open_window(const OpenWindow& window, const std::filesystem::path& dir);
void clear_open_window(const std::filesystem::path& dir);
NightState load_night_state(const std::filesystem::path& dir);
std::optional<OpenWindow> load_open_window(const std::filesystem::path& dir);

}  // namespace dw
