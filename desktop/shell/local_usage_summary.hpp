// The popover's week card: active time per local day from this week's Monday to today
// with its late-night part, the week's total and the ten applications used most, named
// from the app_names table or, failing that, from the registry and the executable.
#pragma once

#include <string>
#include <vector>

#include "core/expected.hpp"
#include "core/usage_summary.hpp"
#include "desktop/driver/driver_handle.hpp"

namespace dw {

inline constexpr std::size_t kTopAppCount = 10;

// Field order is the JSON order.
struct LocalUsageSummary {
    std::vector<UsageDay> days;  // Monday to today, ascending; 1 to 7 entries
    std::vector<TopApp> top_apps;  // at most kTopAppCount, in top_app_order
    std::uint32_t total_active_seconds = 0;
    std::string tz;
    bool operator==(const LocalUsageSummary&) const = default;
};

// More seconds first; equal seconds by app id, byte by byte.
bool top_app_order(const TopApp& a, const TopApp& b);

// The summary for the current local week in the system zone, read through the handle's
// reader connection. Only reading the usage rows can fail; names that cannot be looked
// up are left out, and names found outside app_names are stored there.
Expected<LocalUsageSummary, std::string> build_local_usage_summary(const DriverHandle& handle);

// {"days","top_apps","total_active_seconds","tz"}
std::string serialize_local_usage_summary(const LocalUsageSummary& summary);

}  // namespace dw
