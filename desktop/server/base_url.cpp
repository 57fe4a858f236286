#include "desktop/server/base_url.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "core/config.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "desktop/server/credentials.hpp"

namespace dw {

namespace {

// The server_url of a config.json that reads as a Config: one JSON value, an object with
// every required key once and no known key twice (or the positional form of 10 to 14
// values), whose server_url, when given, is a string.
// TODO(core): replace with parse_config once the settings record has its reader, so that
// every field is checked the same way.
std::optional<std::string> configured_server_url(std::string_view text) {
    static constexpr std::array<std::string_view, 14> fields{
        "windows_by_weekday", "weekends_off", "default_window", "grace_seconds", "strict_mode",
        "watched_apps", "mode", "overrides_remaining_this_month", "pauses_used_this_month", "last_month_key",
        "server_url", "paused_today", "idle_threshold_secs", "usage_tracking_enabled"};
    constexpr std::size_t required = 9;
    constexpr std::size_t server_url = 10;

    auto tree = json::parse(text);
    if (!tree) return std::nullopt;
    std::optional<std::string> url;
    if (tree->is_array()) {
        const auto& items = tree->items;
        if (items.size() < 10 || items.size() > fields.size()) return std::nullopt;
        if (items.size() > server_url) {
            auto s = json::read_string(items[server_url]);
            if (!s) return std::nullopt;
            url = std::move(*s);
        }
        return url ? url : std::optional<std::string>(DEFAULT_SERVER_URL);
    }
    std::vector<bool> seen;
    auto err = json::read_fields(
        *tree, "struct Config", fields,
        [&](std::size_t i, const json::Value& v) -> std::optional<json::JsonError> {
            if (i != server_url) return std::nullopt;
            auto s = json::read_string(v);
            if (!s) return s.error();
            url = std::move(*s);
            return std::nullopt;
        },
        seen);
    if (err || json::first_missing(*tree, fields, seen, required)) return std::nullopt;
    return url ? url : std::optional<std::string>(DEFAULT_SERVER_URL);
}

}  // namespace

std::string resolve_api_base_url(const std::filesystem::path& data_dir) {
    if (auto creds = load_all_creds(data_dir / CREDENTIALS_FILE)) {
        if (creds->device) return creds->device->base_url;
        if (creds->session) return creds->session->base_url;
    }
    if (auto text = read_file(data_dir / "config.json")) {
        if (auto url = configured_server_url(*text)) return *url;
    }
    return DEFAULT_SERVER_URL;
}

}  // namespace dw
