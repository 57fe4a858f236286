// The two records of the local usage summary, a day and a top application, with their
// JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_write.hpp"

namespace dw {

struct UsageDay {
    std::string local_date;  // "%Y-%m-%d"
    std::uint32_t active_seconds = 0;
    // Seconds of buckets starting before 06:00 or at or after 21:00 local time, whatever
    // the downtime window.
    std::uint32_t late_night_seconds = 0;
    bool operator==(const UsageDay&) const = default;
};

// Adds one bucket starting in `local_hour` (0 to 23); both sums stop at the largest
// unsigned 32-bit value instead of wrapping.
void add_bucket(UsageDay& day, std::uint32_t local_hour, std::uint32_t seconds);

// Sum that stops at the largest unsigned 32-bit value.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT32_MAX : r;
}

struct TopApp {
    std::string app_id;
    std::string category;
    std::uint32_t active_seconds = 0;
    std::optional<std::string> display_name;  // the key is left out when no name is known
    bool operator==(const TopApp&) const = default;
};

// {"local_date","active_seconds","late_night_seconds"}
json::Ordered serialize_usage_day(const UsageDay& day);
// {"app_id","category","active_seconds"[,"display_name"]}
json::Ordered serialize_top_app(const TopApp& app);

}  // namespace dw
