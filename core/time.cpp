#include "core/time.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <limits>

namespace dw {

namespace {

std::string format_with(Instant t, std::string_view suffix, bool fraction) {
    auto day = std::chrono::floor<date::days>(t);
    auto ymd = date::year_month_day{day};
    auto tod = date::hh_mm_ss<Nanos>{t - day};
    auto ns = tod.subseconds().count();
    std::string frac;
    if (fraction && ns != 0) {
        if (ns % 1'000'000 == 0) frac = fmt::format(".{:03}", ns / 1'000'000);
        else if (ns % 1'000 == 0) frac = fmt::format(".{:06}", ns / 1'000);
        else frac = fmt::format(".{:09}", ns);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", int(ymd.year()), unsigned(ymd.month()),
                       unsigned(ymd.day()), tod.hours().count(), tod.minutes().count(),
                       tod.seconds().count(), frac, suffix);
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string format_rfc3339_z(Instant t) { return format_with(t, "Z", true); }
std::string format_rfc3339_offset(Instant t) { return format_with(t, "+00:00", true); }
std::string format_rfc3339_whole_z(Instant t) {
    return format_with(std::chrono::floor<std::chrono::seconds>(t), "Z", false);
}

Expected<Instant, std::string> parse_rfc3339(std::string_view s) {
    // The error text is built only on failure, so the common path does not allocate.
    auto bad = [] { return std::string("input is not an RFC 3339 date-time"); };
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return unexpected(bad());
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        int scale = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (scale < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
                ++scale;
            }
            ++pos;
        }
        if (pos == start) return unexpected(bad());
        for (; scale < 9; ++scale) nanos *= 10;
    }
    if (pos >= s.size()) return unexpected(bad());
    int offset_minutes = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return unexpected(bad());
        offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return unexpected(bad());
    }
    if (pos != s.size()) return unexpected(bad());
    // A leap second is read as the last nanosecond-resolution moment of its minute.
    if (second == 60) {
        second = 59;
        nanos = 999'999'999;
    }
    date::year_month_day ymd{date::year{year}, date::month{unsigned(month)}, date::day{unsigned(day)}};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return unexpected(bad());
    // Years 1678..2262 bound what fits in 64-bit nanoseconds; check in seconds first.
    auto days = date::sys_days{ymd}.time_since_epoch().count();
    std::int64_t secs = std::int64_t(days) * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    if (secs > limit || secs < -limit) return unexpected(std::string("date-time out of range"));
    return Instant{Nanos{secs * 1'000'000'000 + nanos}};
}

SecondsNanos to_seconds_nanos(Nanos d) {
    auto s = std::chrono::floor<std::chrono::seconds>(d);
    return {s.count(), static_cast<std::uint32_t>((d - s).count())};
}

Expected<Nanos, std::string> from_seconds_nanos(std::int64_t seconds, std::uint32_t nanos) {
    if (nanos > 999'999'999) return unexpected(std::string("nanoseconds out of range"));
    constexpr std::int64_t max_s = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
    if (seconds > max_s - 1 || seconds < -max_s + 1) return unexpected(std::string("duration out of range"));
    return Nanos{seconds * 1'000'000'000 + nanos};
}

bool due_or_set_back(Instant due_at, Nanos ahead, Instant now) {
    if (now >= due_at) return true;
    Instant planned_at;
    return add_checked(due_at, -ahead, planned_at) && now < planned_at;
}

bool add_checked(Instant t, Nanos d, Instant& out) {
    std::int64_t r;
    if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &r)) return false;
    out = Instant{Nanos{r}};
    return true;
}

}  // namespace dw
