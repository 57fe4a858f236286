// The reports window's data: the local clock, the downtime window, the streaks, hourly
// usage per application and one row per finished night with its outcome, assembled
// from what get_reports_data reads and written as one JSON object.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/catalog.hpp"
#include "core/daily_window.hpp"
#include "core/event_log.hpp"
#include "core/expected.hpp"
#include "core/streaks.hpp"
#include "core/time.hpp"
#include "core/usage.hpp"

namespace dw {

// The most days one reply covers: ten years.
inline constexpr std::uint32_t kMaxReportDays = 3660;
inline constexpr const char* INVALID_DOWNTIME_WINDOW_TEXT = "invalid downtime window";

// One night, named by the evening on which its window starts.
struct NightRow {
    std::string date;  // "%Y-%m-%d"
    NightStatus status = NightStatus::Clean;
    std::optional<std::uint32_t> fall_hour;  // local hour of the night's first violation
    std::optional<std::string> fall_app;
    std::uint32_t streak_at_night = 0;  // the running count after this night
    std::optional<std::string> late_app;  // the violation's app, else the first grace's
    std::optional<std::string> late_app_name;
    std::uint32_t past_cutoff_seconds = 0;
    bool closed_within_grace = false;
    bool operator==(const NightRow&) const = default;
};

// Field order is the JSON order.
struct ReportsData {
    std::string tz;
    std::string today;
    std::uint32_t now_local_hour = 0;
    std::uint32_t now_local_minute = 0;
    std::string downtime_start;
    std::string downtime_end;
    bool strict_mode = false;
    std::uint32_t streak_current_days = 0;
    std::uint32_t streak_longest_days = 0;
    std::vector<UsageHourRow> usage_hours;
    std::vector<NightRow> nights;
    std::unordered_map<std::string, std::string> app_names;
};

// "7:05" as (7, 5): split at the first ':', each part an unsigned 32-bit decimal number
// with at most one leading '+'. Ranges are the caller's to check.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_hh_mm(std::string_view text);

// The window of two "HH:MM" texts, or "invalid downtime window".
Expected<DailyWindow, std::string> downtime_window(std::string_view start, std::string_view end);

// The instants that bound the usage rows and the events of a reply.
struct ReportRange {
    Instant from;  // (max(days, 1) + 2) days before now
    Instant to;    // two hours after now
};
// Nothing when a bound leaves the instant range.
std::optional<ReportRange> report_range(Instant now, std::uint32_t days);

// What get_reports_data gathered for one reply.
struct ReportInputs {
    const date::time_zone* zone = nullptr;
    Instant now{};
    DailyWindow window;
    std::string downtime_start;
    std::string downtime_end;
    bool strict_mode = false;
    std::uint32_t days = 1;  // 0 counts as 1, more than kMaxReportDays as that many
    std::span<const HourlyUsageRecord> usage;
    std::span<const EventRow> events;  // read_night_events: ascending seq
    std::unordered_map<std::string, std::string> names;
    const Catalog* catalog = nullptr;
};

// The night arithmetic of the driver, the zone lookup of the system, and this zone.
NightDating report_night_dating(const date::time_zone* zone, const DailyWindow& window);

// The reply: usage rows of the whole range in the zone, and one row per night of the
// history (night_history: each event in the night of its window, its hours in that
// window's zone) from days - 1 nights before the current one up to the latest whose
// window is over. The streaks and each row's count run over the whole history.
ReportsData build_night_rows(ReportInputs inputs);

// Compact JSON in field order; absent values are null, app_names keys sorted.
std::string serialize_reports_data(const ReportsData& data);

}  // namespace dw
