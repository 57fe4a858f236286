#include "core/daily_window.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "core/json_record.hpp"

namespace dw {

namespace {

// An unsigned decimal part of "HH:MM": an optional "+", then digits, checked one
// character at a time so that a bad character before an overflow reports the former.
Expected<std::uint32_t, std::string> parse_part(std::string_view s) {
    if (s.empty()) return unexpected(std::string("cannot parse integer from empty string"));
    if (s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return unexpected(std::string("invalid digit found in string"));
    std::uint32_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return unexpected(std::string("invalid digit found in string"));
        auto digit = static_cast<std::uint32_t>(c - '0');
        if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 10)
            return unexpected(std::string("number too large to fit in target type"));
        value = value * 10 + digit;
    }
    return value;
}

Expected<TimeOfDay, std::string> parse_hhmm_text(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return unexpected(std::string("invalid time format"));
    auto hour = parse_part(text.substr(0, colon));
    if (!hour) return unexpected(hour.error());
    auto minute = parse_part(text.substr(colon + 1));
    if (!minute) return unexpected(minute.error());
    if (*hour > 23 || *minute > 59) return unexpected(ConfigError::invalid_time().to_string());
    return TimeOfDay{*hour, *minute};
}

// A map key holding a weekday number: JSON number syntax inside the quotes, read as u32.
std::optional<json::JsonError> parse_weekday_key(const json::Member& m, std::uint32_t& out) {
    auto fail = [&](std::string message) { return json::JsonError{std::move(message), m.line, m.column}; };
    std::string_view s = m.key;
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '-'))
        return fail("invalid value: expected key to be a number in quotes");
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    bool negative = s[i] == '-';
    if (negative) ++i;
    std::size_t digits_from = i;
    if (i >= s.size() || !is_digit(s[i])) return fail("invalid number");
    if (s[i] == '0' && i + 1 < s.size() && is_digit(s[i + 1])) return fail("invalid number");
    while (i < s.size() && is_digit(s[i])) ++i;
    std::string_view digits = s.substr(digits_from, i - digits_from);
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        fraction = true;
        ++i;
        if (i >= s.size() || !is_digit(s[i])) return fail("invalid number");
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        fraction = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= s.size() || !is_digit(s[i])) return fail("invalid number");
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    std::string_view number = s.substr(0, i);
    if (fraction) return fail(fmt::format("invalid type: floating point `{}`, expected u32", number));
    bool zero = digits.find_first_not_of('0') == std::string_view::npos;
    auto value = parse_part(digits);
    if ((negative && !zero) || !value) return fail(fmt::format("invalid value: integer `{}`, expected u32", number));
    if (i != s.size()) return fail("expected `\"`");
    out = *value;
    return std::nullopt;
}

constexpr std::array<std::string_view, 2> kWindowFields = {"start", "end"};

}  // namespace

Expected<TimeOfDay, json::JsonError> parse_hhmm(const json::Value& v) {
    auto text = json::read_string(v);
    if (!text) return unexpected(text.error());
    auto t = parse_hhmm_text(*text);
    if (!t) return unexpected(v.error(t.error()));
    return *t;
}

std::string format_hhmm(TimeOfDay t) { return fmt::format("{:02}:{:02}", t.hour, t.minute); }

json::Ordered serialize_hhmm(TimeOfDay t) { return format_hhmm(t); }

Expected<DailyWindow, json::JsonError> read_daily_window(const json::Value& v) {
    DailyWindow w;
    const json::RecordShape shape{"struct DailyWindow", kWindowFields, 2, 2};
    auto err = json::read_record(v, shape, [&](std::size_t i, const json::Value& field) -> std::optional<json::JsonError> {
        auto t = parse_hhmm(field);
        if (!t) return t.error();
        (i == 0 ? w.start : w.end) = *t;
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return w;
}

json::Ordered write_daily_window(const DailyWindow& w) {
    json::Ordered j = json::Ordered::object();
    j["start"] = serialize_hhmm(w.start);
    j["end"] = serialize_hhmm(w.end);
    return j;
}

Expected<WeekdayWindows, json::JsonError> read_weekday_windows(const json::Value& v) {
    if (!v.is_object()) return unexpected(json::invalid_type(v, "a map"));
    WeekdayWindows out;
    for (const auto& m : v.members) {
        std::uint32_t key = 0;
        if (auto err = parse_weekday_key(m, key)) return unexpected(*err);
        auto w = read_daily_window(m.value);
        if (!w) return unexpected(w.error());
        out.insert_or_assign(key, *w);
    }
    return out;
}

json::Ordered write_weekday_windows(const WeekdayWindows& windows) {
    json::Ordered j = json::Ordered::object();
    for (const auto& [day, w] : windows) j[std::to_string(day)] = write_daily_window(w);
    return j;
}

Expected<void, ConfigError> validate_downtime_window(const DailyWindow& w) {
    // Unsigned 32-bit arithmetic throughout; the start check bounds start_s first.
    const std::uint32_t start_s = w.start.hour * 3600u + w.start.minute * 60u;
    if (start_s < 72000u || start_s > 79200u)
        return unexpected(ConfigError::message("Downtime must start between 20:00 and 22:00"));
    const std::uint32_t end_s = w.end.hour * 3600u + w.end.minute * 60u;
    if (end_s > 21600u) return unexpected(ConfigError::message("Downtime must end at 06:00 or earlier"));
    if (end_s + 86400u - start_s < 25200u) return unexpected(ConfigError::message("Downtime must be at least 7 hours"));
    return {};
}

}  // namespace dw
