// The settings-sync status shown to the pages ("settings-sync-changed",
// get_settings_sync_status).
#pragma once

#include <optional>
#include <string>

namespace dw {

struct SettingsSyncStatus {
    // "idle", "offline", "locked", "updated_elsewhere" or "pending_after_curfew".
    std::string status = "idle";
    std::optional<std::string> locked_until;  // "%H:%M" in the driver's zone
    bool operator==(const SettingsSyncStatus&) const = default;
};

}  // namespace dw
