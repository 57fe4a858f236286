// Local times of day and the nightly downtime window, with their JSON forms and the
// rule a window chosen by the user must satisfy.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/config_error.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"

namespace dw {

struct TimeOfDay {
    std::uint32_t hour = 0;    // 0..23
    std::uint32_t minute = 0;  // 0..59
    bool operator==(const TimeOfDay&) const = default;
};

// Runs from `start` to `end` on the local clock; crosses midnight when `end` is not
// later than `start`.
struct DailyWindow {
    TimeOfDay start;
    TimeOfDay end;
    bool operator==(const DailyWindow&) const = default;
};

// Per-weekday windows keyed by weekday number (0 Monday .. 6 Sunday by convention; any
// key is kept as it is).
using WeekdayWindows = std::map<std::uint32_t, DailyWindow>;

// Reads "HH:MM" (one-digit parts and leading zeros allowed) from a JSON string.
Expected<TimeOfDay, json::JsonError> parse_hhmm(const json::Value& v);
// "07:05".
std::string format_hhmm(TimeOfDay t);
// The same text as a JSON string.
json::Ordered serialize_hhmm(TimeOfDay t);

// An object {"start", "end"} or the two-element array [start, end].
Expected<DailyWindow, json::JsonError> read_daily_window(const json::Value& v);
// {"start":"21:00","end":"06:00"}.
json::Ordered write_daily_window(const DailyWindow& w);

// An object whose keys are weekday numbers in decimal; a number given twice keeps the
// later window.
Expected<WeekdayWindows, json::JsonError> read_weekday_windows(const json::Value& v);
// Always an object, {} when empty.
json::Ordered write_weekday_windows(const WeekdayWindows& windows);

// Starts between 20:00 and 22:00, ends at 06:00 or earlier, lasts at least 7 hours.
Expected<void, ConfigError> validate_downtime_window(const DailyWindow& w);

}  // namespace dw
