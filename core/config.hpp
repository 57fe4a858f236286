// The user's curfew settings and monthly counters (config.json).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog_app.hpp"
#include "core/config_error.hpp"
#include "core/daily_window.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"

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

inline constexpr const char* CONFIG_FILE_NAME = "config.json";

// Reads config.json: the object form (unknown keys skipped, a key given twice or a
// missing required key is an error) or the positional array form. No range checks.
Expected<Config, json::JsonError> parse_config(std::string_view text);
Expected<Config, json::JsonError> read_config(const json::Value& v);

Config config_default();
Config clone_config(const Config& config);

// The compact text of config.json, keys in field order.
std::string serialize_config(const Config& config);
// Writes `dir`/config.json atomically and durably; the folder is not created.
// Errors: "Failed to save config: {}" (the operating system's text).
Expected<void, std::string> save_config(const Config& config, const std::filesystem::path& dir);

// Replaces `watched_apps` with the entries' identifiers in order and saves when the list
// changed; a failed save is dropped (the next successful save writes the list).
void set_watched_apps(Config& config, std::span<const CatalogApp> entries, const std::filesystem::path& dir);

// The host part of a URL, as a view into `url` (letter case kept).
std::string_view url_host(std::string_view url);
// True when the URL's host names this machine: localhost, *.localhost, 0.0.0.0, [::1]
// or 127.x.y.z.
bool is_localhost_url(std::string_view url);

// "Public" or "Hardcore" as a JSON string.
json::Ordered serialize_mode(Mode mode);
std::string_view mode_display(Mode mode);
// "Public", "Hardcore" or "Honor" (read as Public), or the one-key object form
// {"Public": null}.
Expected<Mode, json::JsonError> read_mode(const json::Value& v);

}  // namespace dw
