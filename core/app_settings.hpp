// The agent's own preferences (settings.json): the autostart flag and the
// notification preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace dw {

struct NotificationPrefs {
    bool quiet = false;
    bool cutoff = true;
    bool nabbed = true;
    bool milestones = true;
    bool account = true;
    bool permission_prompted = false;
    std::int64_t last_milestone_notified = 0;
    bool operator==(const NotificationPrefs&) const = default;
};

struct AppSettings {
    bool autostart_default_applied = false;
    NotificationPrefs notifications;
    bool operator==(const AppSettings&) const = default;
};

inline constexpr const char* APP_SETTINGS_FILE_NAME = "settings.json";

enum class NotificationPrefsField {
    Quiet,
    Cutoff,
    Nabbed,
    Milestones,
    Account,
    PermissionPrompted,
    LastMilestoneNotified,
};

// The preference a key names, or none for a key to skip.
std::optional<NotificationPrefsField> notification_prefs_field(std::string_view key);

// Preferences from an object (every key optional) or an array of up to seven values;
// what is left out keeps its default. Used for the file and for the pages' input alike.
Expected<NotificationPrefs, json::JsonError> read_notification_prefs(const json::Value& v);
// The whole record; `autostart_default_applied` is required.
Expected<AppSettings, json::JsonError> parse_app_settings(std::string_view text);

// Never fails: a missing, unreadable or malformed file gives the defaults.
AppSettings load_app_settings(const std::filesystem::path& path);

// What a read found: the record (the defaults when the file is missing or unreadable)
// and, for a file that exists but cannot be read or parsed, why.
struct AppSettingsRead {
    AppSettings settings;
    bool found = false;  // the file exists
    std::optional<std::string> unreadable;
};
AppSettingsRead read_app_settings(const std::filesystem::path& path);
// Pretty JSON, written atomically; creates the parent folders. Errors:
// "Failed to create settings dir: {}", "Failed to save settings: {}".
Expected<void, std::string> save_app_settings(const std::filesystem::path& path, const AppSettings& settings);
// Loads, lets `change` edit the record and saves it, all under the process-wide lock
// that load_app_settings and save_app_settings also take, so that concurrent
// read-modify-writes from several threads never lose each other's changes. Writes a
// file that exists only when the record changed; a file that could not be read or parsed is first renamed to
// "settings.json.unreadable-{n}" (one line on standard error), never written over.
Expected<void, std::string> update_app_settings(const std::filesystem::path& path,
                                                const std::function<void(AppSettings&)>& change);

// The compact form for replies to the pages.
std::string serialize_notification_prefs(const NotificationPrefs& prefs);
// The pretty text of settings.json (no final newline).
std::string serialize_app_settings(const AppSettings& settings);

}  // namespace dw
