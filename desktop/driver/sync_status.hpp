// The settings-sync status as the driver shows it: the base status when nothing
// transient is to be shown, and its publication to the shell and the pages.
#pragma once

#include "desktop/app/settings_sync_status.hpp"

namespace dw {

struct DriverState;

inline constexpr const char* SETTINGS_SYNC_CHANGED_EVENT = "settings-sync-changed";

// "pending_after_curfew" while pending settings are held or an edit waits for the window
// to close, "offline" for an edit not yet accepted, else "idle"; never a lock time.
SettingsSyncStatus base_sync_status(const DriverState& s);

// Stores the status in the shared record and emits "settings-sync-changed".
void emit_settings_sync_changed(DriverState& s, const SettingsSyncStatus& status);

}  // namespace dw
