#include "desktop/shell/reports_data.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/json_write.hpp"
#include "core/local_date.hpp"
#include "core/number_text.hpp"
#include "core/usage_summary.hpp"
#include "desktop/driver/night.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

using namespace std::chrono_literals;

// Seconds since local midnight of a moment, fraction dropped.
std::int64_t second_of_day(const ZonedMoment& moment) {
    const auto local = moment.get_local_time();
    return std::chrono::floor<std::chrono::seconds>(local - std::chrono::floor<date::days>(local)).count();
}

std::uint32_t local_hour_of(const date::time_zone* zone, Instant t) {
    return static_cast<std::uint32_t>(second_of_day(ZonedMoment(zone, t)) / 3600);
}

const json::Sorted* member(const json::Sorted& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json::Sorted& payload, const char* key) {
    const json::Sorted* v = member(payload, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A non-negative integer, held to 32 bits; 0 for anything else.
std::uint32_t seconds_member(const json::Sorted& payload, const char* key) {
    const json::Sorted* v = member(payload, key);
    if (!v) return 0;
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(n);
    }
    if (v->is_number_integer()) {
        const auto n = v->get<std::int64_t>();
        if (n < 0) return 0;
        return n > std::int64_t{std::numeric_limits<std::uint32_t>::max()} ? std::numeric_limits<std::uint32_t>::max()
                                                                           : static_cast<std::uint32_t>(n);
    }
    return 0;
}

void append_night(std::string& out, const NightRow& night) {
    out += "{\"date\":";
    json::append_string(out, night.date);
    out += ",\"status\":";
    json::append_string(out, night_status_text(night.status));
    out += ",\"fall_hour\":";
    if (night.fall_hour) {
        json::append_uint(out, *night.fall_hour);
    } else {
        out += "null";
    }
    out += ",\"fall_app\":";
    json::append_optional_string(out, night.fall_app);
    out += ",\"streak_at_night\":";
    json::append_uint(out, night.streak_at_night);
    out += ",\"late_app\":";
    json::append_optional_string(out, night.late_app);
    out += ",\"late_app_name\":";
    json::append_optional_string(out, night.late_app_name);
    out += ",\"past_cutoff_seconds\":";
    json::append_uint(out, night.past_cutoff_seconds);
    out += ",\"closed_within_grace\":";
    out += night.closed_within_grace ? "true" : "false";
    out += '}';
}

void append_usage_hour(std::string& out, const UsageHourRow& row) {
    out += "{\"local_date\":";
    json::append_string(out, row.local_date);
    out += ",\"local_hour\":";
    json::append_uint(out, row.local_hour);
    out += ",\"app_id\":";
    json::append_string(out, row.app_id);
    out += ",\"category\":";
    json::append_string(out, row.category);
    out += ",\"active_seconds\":";
    json::append_uint(out, row.active_seconds);
    out += '}';
}

}  // namespace

NightDating report_night_dating(const date::time_zone* zone, const DailyWindow& window) {
    NightDating dating;
    dating.window = window;
    dating.zone = zone;
    dating.night_of = &night_date;
    dating.planned_end = &planned_end;
    dating.find_zone = &find_time_zone;
    return dating;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_hh_mm(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto hour = read_u32_text(text.substr(0, colon));
    auto minute = read_u32_text(text.substr(colon + 1));
    if (!hour || !minute) return std::nullopt;
    return std::pair{*hour, *minute};
}

Expected<DailyWindow, std::string> downtime_window(std::string_view start, std::string_view end) {
    auto s = parse_hh_mm(start);
    auto e = parse_hh_mm(end);
    if (!s || !e || s->first >= 24 || s->second >= 60 || e->first >= 24 || e->second >= 60)
        return unexpected(std::string(INVALID_DOWNTIME_WINDOW_TEXT));
    return DailyWindow{{s->first, s->second}, {e->first, e->second}};
}

std::optional<ReportRange> report_range(Instant now, std::uint32_t days) {
    const std::int64_t d = std::max<std::uint32_t>(days, 1);
    ReportRange range;
    // Whole days up to 2^32 fit in nanoseconds; the instants may not.
    if (d > std::int64_t{std::numeric_limits<Nanos::rep>::max() / 86'400'000'000'000 - 2}) return std::nullopt;
    if (!add_checked(now, -std::chrono::duration_cast<Nanos>(std::chrono::seconds((d + 2) * 86400)), range.from) ||
        !add_checked(now, std::chrono::duration_cast<Nanos>(2h), range.to))
        return std::nullopt;
    return range;
}

ReportsData build_night_rows(ReportInputs in) {
    const date::time_zone* zone = in.zone;
    ReportsData out;
    out.tz = zone->name();

    const ZonedMoment local_now(zone, in.now);
    const auto local_day = std::chrono::floor<date::days>(local_now.get_local_time());
    const std::int64_t s = second_of_day(local_now);
    out.today = format_local_date(LocalDate{local_day});
    out.now_local_hour = static_cast<std::uint32_t>(s / 3600);
    out.now_local_minute = static_cast<std::uint32_t>((s / 60) % 60);

    out.downtime_start = std::move(in.downtime_start);
    out.downtime_end = std::move(in.downtime_end);
    out.strict_mode = in.strict_mode;

    out.usage_hours.reserve(in.usage.size());
    static const Catalog kNoCatalog;
    const Catalog& catalog = in.catalog ? *in.catalog : kNoCatalog;
    for (const UsageHourRow& row : hourly_usage_rows(in.usage, *zone, catalog.apps)) out.usage_hours.push_back(row);

    // The command refuses more days than that; the date arithmetic stays in range.
    const int d = static_cast<int>(std::clamp<std::uint32_t>(in.days, 1, kMaxReportDays));
    const NightDating dating = report_night_dating(zone, in.window);
    const date::sys_days last = last_finished_night(dating, in.now);
    const date::sys_days first = date::sys_days{night_date(local_now, in.window)} - date::days{d - 1};
    const std::vector<NightOutcome> history = night_history(in.events, dating, last, in.now);
    const NightStreaks streaks = streaks_of(history);
    out.streak_current_days = streaks.current;
    out.streak_longest_days = streaks.longest;

    auto from = std::lower_bound(history.begin(), history.end(), first,
                                 [](const NightOutcome& o, date::sys_days day) { return o.events.night < day; });
    out.nights.reserve(static_cast<std::size_t>(history.end() - from));
    for (auto it = from; it != history.end(); ++it) {
        const NightEvents& n = it->events;
        NightRow row;
        row.date = format_local_date(LocalDate{n.night});
        row.status = it->status;
        row.streak_at_night = it->streak;
        if (n.violation) {
            row.fall_hour = local_hour_of(n.zone, n.violation->occurred_at);
            row.fall_app = string_member(n.violation->payload, "app_id");
            row.past_cutoff_seconds = seconds_member(n.violation->payload, "foreground_seconds");
        }
        row.late_app = row.fall_app;
        if (!row.late_app && n.grace) row.late_app = string_member(n.grace->payload, "app_id");
        if (row.late_app) {
            if (auto name = in.names.find(*row.late_app); name != in.names.end()) row.late_app_name = name->second;
        }
        row.closed_within_grace = n.grace && row.status != NightStatus::Fall;
        out.nights.push_back(std::move(row));
    }

    out.app_names = std::move(in.names);
    return out;
}

std::string serialize_reports_data(const ReportsData& data) {
    std::string out;
    out.reserve(512 + data.usage_hours.size() * 128 + data.nights.size() * 256 + data.app_names.size() * 64);
    out += "{\"tz\":";
    json::append_string(out, data.tz);
    out += ",\"today\":";
    json::append_string(out, data.today);
    out += ",\"now_local_hour\":";
    json::append_uint(out, data.now_local_hour);
    out += ",\"now_local_minute\":";
    json::append_uint(out, data.now_local_minute);
    out += ",\"downtime_start\":";
    json::append_string(out, data.downtime_start);
    out += ",\"downtime_end\":";
    json::append_string(out, data.downtime_end);
    out += ",\"strict_mode\":";
    out += data.strict_mode ? "true" : "false";
    out += ",\"streak_current_days\":";
    json::append_uint(out, data.streak_current_days);
    out += ",\"streak_longest_days\":";
    json::append_uint(out, data.streak_longest_days);
    out += ",\"usage_hours\":[";
    for (std::size_t i = 0; i < data.usage_hours.size(); ++i) {
        if (i) out += ',';
        append_usage_hour(out, data.usage_hours[i]);
    }
    out += "],\"nights\":[";
    for (std::size_t i = 0; i < data.nights.size(); ++i) {
        if (i) out += ',';
        append_night(out, data.nights[i]);
    }
    out += "],\"app_names\":{";
    const std::map<std::string_view, std::string_view> sorted(data.app_names.begin(), data.app_names.end());
    bool more = false;
    for (const auto& [id, name] : sorted) {
        if (more) out += ',';
        more = true;
        json::append_string(out, id);
        out += ':';
        json::append_string(out, name);
    }
    out += "}}";
    return out;
}

}  // namespace dw
