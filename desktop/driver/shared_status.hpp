// The status record shared by the driver (writer) and the shell's commands (readers):
// the latest snapshot, settings view and settings-sync status behind one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "desktop/app/settings_sync_status.hpp"

namespace dw {

struct WindowTimes {
    std::string start;  // "%H:%M"
    std::string end;
    bool operator==(const WindowTimes&) const = default;
};

// Field order is the JSON order.
struct StatusSnapshot {
    std::string state;  // "idle", "monitoring", "overridden", "grace", "resolved", "violation"
    std::uint32_t streak = 0;
    std::optional<std::uint32_t> grace_remaining_seconds;
    std::optional<std::uint32_t> grace_total_seconds;
    std::optional<std::string> watched_app_in_grace;
    bool grace_paused = false;
    std::optional<std::uint32_t> override_remaining_seconds;
    std::optional<std::string> overridden_app;
    std::uint8_t overrides_remaining = 0;
    std::uint8_t pauses_remaining = 0;
    std::optional<WindowTimes> current_window;
    bool paused_today = false;
    // The name the set-up kept a damaged events.db under before it started a new log;
    // only then is the key written, after the others.
    std::optional<std::string> history_set_aside;
    bool operator==(const StatusSnapshot&) const = default;
};

// The settings as get_config returns them; field order is the JSON order.
struct SettingsView {
    std::string downtime_start;
    std::string downtime_end;
    std::uint32_t grace_seconds = 0;
    bool strict_mode = false;
    std::vector<std::string> watched_apps;
    std::string mode;          // "Public" or "Hardcore"
    std::string server_url;
    std::string current_mode;  // "Hardcore" when the mode is Hardcore, else "Public"
    bool monitoring_suspended = false;
    bool usage_tracking_enabled = true;
    std::uint32_t idle_threshold_secs = 0;
    bool operator==(const SettingsView&) const = default;
};

StatusSnapshot clone_status_snapshot(const StatusSnapshot& snapshot);
// Compact JSON; absent values are null.
std::string serialize_status_snapshot(const StatusSnapshot& snapshot);
SettingsView build_settings_view(const Config& config);
// The same with `monitoring_suspended` already worked out.
SettingsView build_settings_view(const Config& config, bool monitoring_suspended);
// Whether `view` is what build_settings_view gave for these settings, without building it
// (its `monitoring_suspended` follows from the watched list it holds).
bool settings_view_shows(const SettingsView& view, const Config& config);
// "HH:MM" into `out`, reusing its storage.
void format_hhmm_into(std::string& out, TimeOfDay t);
std::string serialize_settings_view(const SettingsView& view);

// 4 minus the pauses used, never below 0.
std::uint8_t pauses_remaining(const Config& config);

class SharedStatus {
public:
    SharedStatus(StatusSnapshot snapshot, SettingsView view, SettingsSyncStatus sync);

    // What the shell's set-up stores before the driver's first publication.
    static std::shared_ptr<SharedStatus> initial(const Config& config,
                                                 std::optional<std::string> history_set_aside = std::nullopt);

    StatusSnapshot snapshot() const;
    SettingsView settings_view() const;
    SettingsSyncStatus sync_status() const;

    // Replaces snapshot and view together.
    void store_status(const StatusSnapshot& snapshot, const SettingsView& view);
    void store_sync_status(SettingsSyncStatus sync);

private:
    mutable std::mutex mutex_;
    StatusSnapshot snapshot_;
    SettingsView view_;
    SettingsSyncStatus sync_;
};

}  // namespace dw
