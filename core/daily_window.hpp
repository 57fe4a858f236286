// Local times of day and the nightly downtime window.
#pragma once

#include <cstdint>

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

}  // namespace dw
