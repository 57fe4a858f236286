#include "core/app_settings.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/diagnostic_text.hpp"
#include "core/files.hpp"
#include "core/json_record.hpp"
#include "core/json_write.hpp"

namespace dw {

namespace {

constexpr std::array<std::string_view, 7> kPrefsFields = {
    "quiet", "cutoff", "nabbed", "milestones", "account", "permission_prompted", "last_milestone_notified",
};
constexpr std::array<std::string_view, 2> kSettingsFields = {"autostart_default_applied", "notifications"};

// settings.json is read and rewritten by the driver, the notification sender and the
// commands; one lock for the whole process keeps their updates whole.
std::mutex& settings_file_lock() {
    static std::mutex m;
    return m;
}

json::Ordered prefs_json(const NotificationPrefs& p) {
    json::Ordered j = json::Ordered::object();
    j["quiet"] = p.quiet;
    j["cutoff"] = p.cutoff;
    j["nabbed"] = p.nabbed;
    j["milestones"] = p.milestones;
    j["account"] = p.account;
    j["permission_prompted"] = p.permission_prompted;
    j["last_milestone_notified"] = p.last_milestone_notified;
    return j;
}

AppSettingsRead read_unlocked(const std::filesystem::path& path) {
    AppSettingsRead read;
    auto text = read_file(path);
    if (!text) {
        // A path under a file is missing too, not unreadable.
        std::error_code ec;
        read.found = !text.error().not_found &&
                     std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
        if (read.found) read.unreadable = text.error().message;
        return read;
    }
    read.found = true;
    auto settings = parse_app_settings(*text);
    if (!settings) read.unreadable = settings.error().to_string();
    else read.settings = *settings;
    return read;
}

AppSettings load_unlocked(const std::filesystem::path& path) { return read_unlocked(path).settings; }

// The unreadable file goes aside under the first free "settings.json.unreadable-{n}", so
// that the new one never takes the user's choices away unseen.
Expected<void, std::string> set_aside(const std::filesystem::path& path, const std::string& why) {
    auto aside = keep_unreadable_aside(path);
    if (!aside) return unexpected(fmt::format("Failed to save settings: cannot keep the unreadable file: {}", aside.error()));
    fmt::print(stderr, "settings: {} could not be read ({}); kept as {}\n", path.filename().string(), one_line(why),
               aside->filename().string());
    return {};
}

Expected<void, std::string> save_unlocked(const std::filesystem::path& path, const AppSettings& settings) {
    std::string text = serialize_app_settings(settings);
    if (auto made = create_private_dirs(path.parent_path()); !made)
        return unexpected(fmt::format("Failed to create settings dir: {}", made.error()));
    // Atomic, so a crash mid-save leaves the old preferences instead of a torn file.
    auto written = write_file_atomic(path, text);
    if (!written) return unexpected(fmt::format("Failed to save settings: {}", written.error()));
    return {};
}

}  // namespace

std::optional<NotificationPrefsField> notification_prefs_field(std::string_view key) {
    for (std::size_t i = 0; i < kPrefsFields.size(); ++i)
        if (kPrefsFields[i] == key) return static_cast<NotificationPrefsField>(i);
    return std::nullopt;
}

Expected<NotificationPrefs, json::JsonError> read_notification_prefs(const json::Value& v) {
    NotificationPrefs p;
    const json::RecordShape shape{"struct NotificationPrefs", kPrefsFields, 0, 0};
    auto err = json::read_record(v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        using F = NotificationPrefsField;
        switch (static_cast<F>(i)) {
            case F::Quiet: return json::assign(p.quiet, json::read_bool(f));
            case F::Cutoff: return json::assign(p.cutoff, json::read_bool(f));
            case F::Nabbed: return json::assign(p.nabbed, json::read_bool(f));
            case F::Milestones: return json::assign(p.milestones, json::read_bool(f));
            case F::Account: return json::assign(p.account, json::read_bool(f));
            case F::PermissionPrompted: return json::assign(p.permission_prompted, json::read_bool(f));
            case F::LastMilestoneNotified: return json::assign(p.last_milestone_notified, json::read_i64(f));
        }
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return p;
}

Expected<AppSettings, json::JsonError> parse_app_settings(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(v.error());
    AppSettings s;
    const json::RecordShape shape{"struct AppSettings", kSettingsFields, 1, 1};
    auto err = json::read_record(*v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        if (i == 0) return json::assign(s.autostart_default_applied, json::read_bool(f));
        return json::assign(s.notifications, read_notification_prefs(f));
    });
    if (err) return unexpected(*err);
    return s;
}

std::string serialize_notification_prefs(const NotificationPrefs& prefs) { return json::dump_compact(prefs_json(prefs)); }

std::string serialize_app_settings(const AppSettings& settings) {
    json::Ordered j = json::Ordered::object();
    j["autostart_default_applied"] = settings.autostart_default_applied;
    j["notifications"] = prefs_json(settings.notifications);
    return json::dump_pretty(j);
}

AppSettings load_app_settings(const std::filesystem::path& path) {
    std::lock_guard lock(settings_file_lock());
    return load_unlocked(path);
}

AppSettingsRead read_app_settings(const std::filesystem::path& path) {
    std::lock_guard lock(settings_file_lock());
    return read_unlocked(path);
}

Expected<void, std::string> save_app_settings(const std::filesystem::path& path, const AppSettings& settings) {
    std::lock_guard lock(settings_file_lock());
    return save_unlocked(path, settings);
}

Expected<void, std::string> update_app_settings(const std::filesystem::path& path,
                                                const std::function<void(AppSettings&)>& change) {
    std::lock_guard lock(settings_file_lock());
    const AppSettingsRead read = read_unlocked(path);
    AppSettings settings = read.settings;
    change(settings);
    // The driver asks every few seconds: an unchanged record writes nothing (a missing
    // file is still made).
    if (read.found && settings == read.settings) return {};
    if (read.unreadable)
        if (auto kept = set_aside(path, *read.unreadable); !kept) return kept;
    return save_unlocked(path, settings);
}

}  // namespace dw
