#include "desktop/driver/night.hpp"

#include <array>
#include <limits>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/json_record.hpp"
#include "core/json_write.hpp"
#include "core/signed_duration.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

using std::chrono::seconds;

std::int64_t seconds_of(TimeOfDay t) { return std::int64_t(t.hour) * 3600 + std::int64_t(t.minute) * 60; }

// Seconds since local midnight (fraction dropped) and the local date of a moment.
struct LocalParts {
    date::local_days day;
    std::int64_t second_of_day;
};

LocalParts local_parts(const ZonedMoment& moment) {
    auto local = moment.get_local_time();
    auto day = std::chrono::floor<date::days>(local);
    return {day, std::chrono::floor<seconds>(local - day).count()};
}

Instant saturating_instant(date::sys_seconds t) {
    constexpr auto max_s = std::chrono::floor<seconds>(Instant::max()).time_since_epoch().count();
    constexpr auto min_s = std::chrono::ceil<seconds>(Instant::min()).time_since_epoch().count();
    auto s = t.time_since_epoch().count();
    if (s > max_s) return Instant::max();
    if (s < min_s) return Instant::min();
    return Instant{std::chrono::duration_cast<Nanos>(t.time_since_epoch())};
}

constexpr std::array<std::string_view, 2> kNightStateFields = {"last_night_started", "previous_planned_end"};
constexpr std::array<std::string_view, 4> kOpenWindowFields = {"night", "started_at", "planned_end", "tz"};

Expected<LocalDate, json::JsonError> read_date(const json::Value& v) {
    auto text = json::read_string(v);
    if (!text) return unexpected(text.error());
    auto d = parse_local_date(*text);
    if (!d) return unexpected(v.error(d.error()));
    return *d;
}

Expected<Instant, json::JsonError> read_instant(const json::Value& v) {
    auto text = json::read_string(v);
    if (!text) return unexpected(text.error());
    auto t = parse_rfc3339(*text);
    if (!t) return unexpected(v.error(t.error()));
    return *t;
}

template <class T, class Reader>
std::optional<json::JsonError> assign_optional(std::optional<T>& field, const json::Value& v, Reader read) {
    if (v.is_null()) {
        field.reset();
        return std::nullopt;
    }
    auto r = read(v);
    if (!r) return r.error();
    field = std::move(*r);
    return std::nullopt;
}

}  // namespace

bool window_contains(const ZonedMoment& moment, const DailyWindow& window) {
    const auto t = local_parts(moment).second_of_day;
    const auto start_s = seconds_of(window.start);
    const auto end_s = seconds_of(window.end);
    if (start_s < end_s) return start_s <= t && t < end_s;
    return t >= start_s || t < end_s;
}

LocalDate night_date(const ZonedMoment& moment, const DailyWindow& window) {
    const auto parts = local_parts(moment);
    const auto start_s = seconds_of(window.start);
    const auto end_s = seconds_of(window.end);
    auto day = parts.day;
    if (start_s > end_s && parts.second_of_day < end_s) day -= date::days{1};
    return LocalDate{date::sys_days{day.time_since_epoch()}};
}

namespace {

// A repeated hour gives the earlier instant; a skipped one is stepped over a minute at a
// time, and only an attempt with one instant ends the search.
Instant resolve_local(date::local_seconds local, const date::time_zone* zone) {
    zone = zone_or_utc(zone);
    for (int attempt = 0; attempt <= 180; ++attempt) {
        const auto candidate = local + std::chrono::minutes{attempt};
        const auto info = zone->get_info(candidate);
        if (info.result == date::local_info::unique)
            return saturating_instant(date::sys_seconds{candidate.time_since_epoch()} - info.first.offset);
        if (info.result == date::local_info::ambiguous && attempt == 0) {
            auto a = date::sys_seconds{candidate.time_since_epoch()} - info.first.offset;
            auto b = date::sys_seconds{candidate.time_since_epoch()} - info.second.offset;
            return saturating_instant(a < b ? a : b);
        }
    }
    return saturating_instant(date::sys_seconds{local.time_since_epoch()});
}

}  // namespace

Instant planned_end(LocalDate night, const date::time_zone* zone, const DailyWindow& window) {
    const bool wraps = seconds_of(window.start) >= seconds_of(window.end);
    auto end_day = date::local_days{date::sys_days{night}.time_since_epoch()} + date::days{wraps ? 1 : 0};
    return resolve_local(end_day + seconds{seconds_of(window.end)}, zone);
}

bool start_lies_ahead(Instant started_at, Instant now) {
    return started_at > now && whole_seconds_between(now, started_at) > std::chrono::seconds{START_AHEAD_SLACK}.count();
}

std::optional<Instant> same_night_ends_later(LocalDate night, const date::time_zone* zone, const DailyWindow& window,
                                             Instant now) {
    const ZonedMoment moment{zone_or_utc(zone), now};
    if (!window_contains(moment, window) || night_date(moment, window) != night) return std::nullopt;
    const Instant end = planned_end(night, zone, window);
    if (end <= now) return std::nullopt;
    return end;
}

std::string serialize_night_state(const NightState& state) {
    json::Ordered j = json::Ordered::object();
    j["last_night_started"] =
        state.last_night_started ? json::Ordered(format_local_date(*state.last_night_started)) : json::Ordered(nullptr);
    j["previous_planned_end"] = state.previous_planned_end ? json::Ordered(format_rfc3339_z(*state.previous_planned_end))
                                                           : json::Ordered(nullptr);
    return json::dump_compact(j);
}

std::string serialize_open_window(const OpenWindow& window) {
    json::Ordered j = json::Ordered::object();
    j["night"] = format_local_date(window.night);
    j["started_at"] = format_rfc3339_z(window.started_at);
    j["planned_end"] = format_rfc3339_z(window.planned_end);
    j["tz"] = window.tz;
    return json::dump_compact(j);
}

NightState parse_night_state(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return {};
    NightState state;
    const json::RecordShape shape{"struct NightState", kNightStateFields, 0, 2};
    auto err = json::read_record(*v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        if (i == 0) return assign_optional(state.last_night_started, f, read_date);
        return assign_optional(state.previous_planned_end, f, read_instant);
    });
    if (err) return {};
    return state;
}

std::optional<OpenWindow> parse_open_window(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::nullopt;
    OpenWindow window{};
    const json::RecordShape shape{"struct OpenWindow", kOpenWindowFields, 4, 4};
    auto err = json::read_record(*v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(window.night, read_date(f));
            case 1: return json::assign(window.started_at, read_instant(f));
            case 2: return json::assign(window.planned_end, read_instant(f));
            default: return json::assign(window.tz, json::read_string(f));
        }
    });
    if (err) return std::nullopt;
    return window;
}

void save_night_state(const NightState& state, const std::filesystem::path& dir) {
    (void)write_file_atomic(dir / NIGHT_STATE_FILE_NAME, serialize_night_state(state));
}

void save_open_window(const OpenWindow& window, const std::filesystem::path& dir) {
    (void)write_file_atomic(dir / OPEN_WINDOW_FILE_NAME, serialize_open_window(window));
}

void clear_open_window(const std::filesystem::path& dir) { (void)remove_file(dir / OPEN_WINDOW_FILE_NAME); }

NightState load_night_state(const std::filesystem::path& dir) {
    auto text = read_file(dir / NIGHT_STATE_FILE_NAME);
    if (!text) return {};
    return parse_night_state(*text);
}

std::optional<OpenWindow> load_open_window(const std::filesystem::path& dir) {
    auto text = read_file(dir / OPEN_WINDOW_FILE_NAME);
    if (!text) return std::nullopt;
    return parse_open_window(*text);
}

}  // namespace dw
