#include "core/config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/files.hpp"
#include "core/json_record.hpp"
#include "core/unicode.hpp"

namespace dw {

bool is_watched_app(const Config& config, std::string_view app_id) {
    return std::find(config.watched_apps.begin(), config.watched_apps.end(), app_id) != config.watched_apps.end();
}

namespace {

constexpr std::array<std::string_view, 14> kConfigFields = {
    "windows_by_weekday",
    "weekends_off",
    "default_window",
    "grace_seconds",
    "strict_mode",
    "watched_apps",
    "mode",
    "overrides_remaining_this_month",
    "pauses_used_this_month",
    "last_month_key",
    "server_url",
    "paused_today",
    "idle_threshold_secs",
    "usage_tracking_enabled",
};


std::optional<Mode> mode_named(std::string_view name) {
    if (name == "Public" || name == "Honor") return Mode::Public;
    if (name == "Hardcore") return Mode::Hardcore;
    return std::nullopt;
}

json::JsonError unknown_mode(std::string_view name, std::size_t line, std::size_t column) {
    return {fmt::format("unknown variant `{}`, expected one of `Honor`, `Public`, `Hardcore`", name), line, column};
}

bool is_dotted_quad_127(std::string_view host) {
    int parts = 0;
    int first = -1;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3) {
            value = value * 10 + (host[i] - '0');
            ++i;
        }
        std::size_t len = i - start;
        if (len == 0 || value > 255 || (len > 1 && host[start] == '0')) return false;
        if (parts == 0) first = value;
        ++parts;
        if (i == host.size()) break;
        if (host[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4 && first == 127;
}

}  // namespace

Expected<Mode, json::JsonError> read_mode(const json::Value& v) {
    if (v.is_string()) {
        if (auto m = mode_named(v.text)) return *m;
        return unexpected(unknown_mode(v.text, v.line, v.column));
    }
    if (v.is_object() && v.members.size() == 1) {
        const auto& member = v.members.front();
        auto m = mode_named(member.key);
        if (!m) return unexpected(unknown_mode(member.key, member.line, member.column));
        if (!member.value.is_null()) return unexpected(json::invalid_type(member.value, "unit variant"));
        return *m;
    }
    return unexpected(json::invalid_type(v, "enum Mode"));
}

json::Ordered serialize_mode(Mode mode) { return std::string(mode_display(mode)); }

std::string_view mode_display(Mode mode) { return mode == Mode::Hardcore ? "Hardcore" : "Public"; }

Config config_default() { return Config{}; }

Config clone_config(const Config& config) { return config; }

Expected<Config, json::JsonError> read_config(const json::Value& v) {
    Config c;
    // Rows 1-9 are required in the object form; the array form needs the tenth too
    // (it may be null) and lets the last four default.
    const json::RecordShape shape{"struct Config", kConfigFields, 9, 10};
    auto err = json::read_record(v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(c.windows_by_weekday, read_weekday_windows(f));
            case 1: return json::assign(c.weekends_off, json::read_bool(f));
            case 2: return json::assign(c.default_window, read_daily_window(f));
            case 3: return json::assign(c.grace_seconds, json::read_u32(f));
            case 4: return json::assign(c.strict_mode, json::read_bool(f));
            case 5: return json::assign(c.watched_apps, json::read_string_list(f));
            case 6: return json::assign(c.mode, read_mode(f));
            case 7: return json::assign(c.overrides_remaining_this_month, json::read_u8(f));
            case 8: return json::assign(c.pauses_used_this_month, json::read_u8(f));
            case 9: return json::assign(c.last_month_key, json::read_optional_string(f));
            case 10: return json::assign(c.server_url, json::read_string(f));
            case 11: return json::assign(c.paused_today, json::read_bool(f));
            case 12: return json::assign(c.idle_threshold_secs, json::read_u32(f));
            case 13: return json::assign(c.usage_tracking_enabled, json::read_bool(f));
        }
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return c;
}

Expected<Config, json::JsonError> parse_config(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(v.error());
    return read_config(*v);
}

std::string serialize_config(const Config& c) {
    json::Ordered j = json::Ordered::object();
    j["windows_by_weekday"] = write_weekday_windows(c.windows_by_weekday);
    j["weekends_off"] = c.weekends_off;
    j["default_window"] = write_daily_window(c.default_window);
    j["grace_seconds"] = c.grace_seconds;
    j["strict_mode"] = c.strict_mode;
    j["watched_apps"] = json::Ordered::array();
    for (const auto& app : c.watched_apps) j["watched_apps"].push_back(app);
    j["mode"] = serialize_mode(c.mode);
    j["overrides_remaining_this_month"] = c.overrides_remaining_this_month;
    j["pauses_used_this_month"] = c.pauses_used_this_month;
    j["last_month_key"] = c.last_month_key ? json::Ordered(*c.last_month_key) : json::Ordered(nullptr);
    j["server_url"] = c.server_url;
    j["paused_today"] = c.paused_today;
    j["idle_threshold_secs"] = c.idle_threshold_secs;
    j["usage_tracking_enabled"] = c.usage_tracking_enabled;
    return json::dump_compact(j);
}

Expected<void, std::string> save_config(const Config& config, const std::filesystem::path& dir) {
    // Written through a temporary file and fsync'd: a crash mid-save must never leave a
    // half file, which would stop the driver from starting.
    auto written = write_file_atomic(dir / CONFIG_FILE_NAME, serialize_config(config), {.durable = true});
    if (!written) return unexpected(fmt::format("Failed to save config: {}", written.error()));
    return {};
}

void set_watched_apps(Config& config, std::span<const CatalogApp> entries, const std::filesystem::path& dir) {
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries) ids.push_back(e.bundle_id);
    if (ids == config.watched_apps) return;
    config.watched_apps = std::move(ids);
    (void)save_config(config, dir);
}

std::string_view url_host(std::string_view url) {
    std::string_view rest = url;
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        rest = url.substr(scheme + 3);
        if (auto again = rest.find("://"); again != std::string_view::npos) rest = rest.substr(0, again);
    }
    std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        std::string_view inner = authority.substr(1);
        return inner.substr(0, std::min(inner.find(']'), inner.size()));
    }
    return authority.substr(0, std::min(authority.find(':'), authority.size()));
}

bool is_localhost_url(std::string_view url) {
    const std::string host = ascii_lower(url_host(url));
    if (host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0" || host == "::1") return true;
    return is_dotted_quad_127(host);
}

}  // namespace dw
