// The local half of settings sync: the settings-sync status shown to the pages, its
// expiry, and the settings side of closing a window.
#pragma once

#include <chrono>

#include "core/account_settings.hpp"
#include "core/config.hpp"
#include "core/time.hpp"
#include "desktop/app/settings_sync_status.hpp"

namespace dw {

struct DriverState;

inline constexpr const char* SETTINGS_SYNC_CHANGED_EVENT = "settings-sync-changed";
// How long "updated_elsewhere" and "locked" stay before the base status returns.
inline constexpr std::chrono::seconds TRANSIENT_SYNC_STATUS_TIME{8};

// The account-synced part of the settings, built afresh from `config`.
AccountSettingsPayload local_payload(const Config& config);
// Replaces exactly the six synced fields of `config`; counters and the rest stay.
void write_payload_into_config(Config& config, const AccountSettingsPayload& payload);

// The status when nothing transient is shown: pending settings or a dirty edit during a
// window wait for the curfew to end; a dirty edit outside one is offline.
SettingsSyncStatus base_sync_status(const DriverState& s);

// Stores the status for the shell and emits "settings-sync-changed" (failures ignored).
void emit_settings_sync_changed(DriverState& s, const SettingsSyncStatus& status);

// Shows a transient status ("updated_elsewhere", "locked") for TRANSIENT_SYNC_STATUS_TIME.
void emit_transient_sync_status(DriverState& s, const SettingsSyncStatus& status, Instant now);
// Tells the pages that settings from the account were taken. They read the settings at
// this event, so the new ones are published first, not only at the end of the pass.
void emit_updated_elsewhere(DriverState& s, Instant now);
// Clears a transient status once its time is over.
void expire_sync_status(DriverState& s, Instant now);

// When a window closes: clears the pause, forgets the open window, records its planned
// end and adopts pending settings that are newer.
void apply_remote_settings(DriverState& s, Instant closed_planned_end, Instant now);

}  // namespace dw
