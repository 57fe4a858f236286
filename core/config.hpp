// The user's curfew settings and monthly counters (config.json).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/daily_window.hpp"

namespace dw {

#ifndef DW_DEFAULT_SERVER_URL
#define DW_DEFAULT_SERVER_URL "https://api.duskwatch.example"
#endif
inline constexpr const char* DEFAULT_SERVER_URL = DW_DEFAULT_SERVER_URL;

enum class Mode { Public, Hardcore };

// Field order is the order of config.json and of missing-key reports.
struct Config {
    std::map<std::uint32_t, DailyWindow> windows_by_weekday;
    bool weekends_off = false;
    DailyWindow default_window{{21, 0}, {6, 0}};
    std::uint32_t grace_seconds = 300;
    bool strict_mode = false;
    std::vector<std::string> watched_apps;
    Mode mode = Mode::Public;
    std::uint8_t overrides_remaining_this_month = 2;
    std::uint8_t pauses_used_this_month = 0;
    std::optional<std::string> last_month_key;
    std::string server_url = DEFAULT_SERVER_URL;
    bool paused_today = false;
    std::uint32_t idle_threshold_secs = 180;
    bool usage_tracking_enabled = true;

    bool operator==(const Config&) const = default;
};

// True when `app_id` equals one entry of `watched_apps` byte for byte.
bool is_watched_app(const Config& config, std::string_view app_id);

}  // namespace dw
