// The settings sync's own files in the data directory and the status shown to the pages.
//
// settings_sync_state.json (SyncState) and pending_settings.json (PendingSettings) are
// compact JSON with their keys in field order, written whole and atomically, and read by
// one codec: a file that is missing, unreadable or breaks the reading rules counts as
// absent. Only the driver thread reads and writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/account_settings.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/app/settings_sync_status.hpp"

namespace dw {

inline constexpr const char* SYNC_STATE_FILE = "settings_sync_state.json";
inline constexpr const char* PENDING_SETTINGS_FILE = "pending_settings.json";

// What this computer knows of the account's settings.
struct SyncState {
    std::int64_t server_version = 0;  // the version last reconciled with; 0 before any
    bool dirty = false;               // local settings changed since then
    std::optional<AccountSettingsPayload> last_known_settings;
    bool operator==(const SyncState&) const = default;
};

// Object form (only server_version required) or the array of all three values.
Expected<SyncState, json::JsonError> parse_sync_state(std::string_view text);
std::string serialize_sync_state(const SyncState& state);

// The file's record; defaults when it is absent or damaged.
SyncState load_sync_state(const std::filesystem::path& data_dir);
// Writes the file whole; the folder is not created. The error is the file system's text.
Expected<void, std::string> save_sync_state(const SyncState& state, const std::filesystem::path& data_dir);

// Account settings that arrived during a downtime window, applied when it ends.
struct PendingSettings {
    AccountSettingsPayload settings;
    std::int64_t server_version = 0;
    bool operator==(const PendingSettings&) const = default;
};

// Object form or the two-element array; both fields required.
Expected<PendingSettings, json::JsonError> parse_pending_settings(std::string_view text);
std::string serialize_pending_settings(const PendingSettings& pending);

// None when the file is absent or damaged.
std::optional<PendingSettings> load_pending_settings(const std::filesystem::path& data_dir);
Expected<void, std::string> save_pending_settings(const PendingSettings& pending,
                                                  const std::filesystem::path& data_dir);
// Removes the file; a file that is not there is reported too.
Expected<void, std::string> clear_pending_settings(const std::filesystem::path& data_dir);

// Appends {"status":...,"locked_until":...|null}.
void serialize_sync_status(const SettingsSyncStatus& status, std::string& out);

}  // namespace dw
