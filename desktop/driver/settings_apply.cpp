#include "desktop/driver/settings_apply.hpp"

#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/status.hpp"
#include "desktop/server/sync_files.hpp"

namespace dw {

AccountSettingsPayload local_payload(const Config& config) {
    AccountSettingsPayload p;
    p.schedule.default_window = config.default_window;
    p.schedule.windows_by_weekday = config.windows_by_weekday;
    p.schedule.weekends_off = config.weekends_off;
    p.grace_seconds = config.grace_seconds;
    p.strict_mode = config.strict_mode;
    p.mode = config.mode;
    return p;
}

void write_payload_into_config(Config& config, const AccountSettingsPayload& payload) {
    config.default_window = payload.schedule.default_window;
    config.windows_by_weekday = payload.schedule.windows_by_weekday;
    config.weekends_off = payload.schedule.weekends_off;
    config.grace_seconds = payload.grace_seconds;
    config.strict_mode = payload.strict_mode;
    config.mode = payload.mode;
}

SettingsSyncStatus base_sync_status(const DriverState& s) {
    const bool dirty = s.sync_state.dirty;
    const char* status = "idle";
    if (s.pending_settings) status = "pending_after_curfew";
    else if (s.open_window) status = dirty ? "pending_after_curfew" : "idle";
    else if (dirty) status = "offline";
    return SettingsSyncStatus{status, std::nullopt};
}

void emit_settings_sync_changed(DriverState& s, const SettingsSyncStatus& status) {
    if (s.shared_status) s.shared_status->store_sync_status(status);
    if (!s.app) return;
    std::string json;
    serialize_sync_status(status, json);
    (void)s.app->emit_to_all_pages(SETTINGS_SYNC_CHANGED_EVENT, json);
}

void emit_transient_sync_status(DriverState& s, const SettingsSyncStatus& status, Instant now) {
    s.sync_status_reset_at = now + TRANSIENT_SYNC_STATUS_TIME;
    emit_settings_sync_changed(s, status);
}

void emit_updated_elsewhere(DriverState& s, Instant now) {
    if (s.app && s.shared_status) publish_status(s);
    emit_transient_sync_status(s, SettingsSyncStatus{"updated_elsewhere", std::nullopt}, now);
}

void expire_sync_status(DriverState& s, Instant now) {
    if (!s.sync_status_reset_at || !due_or_set_back(*s.sync_status_reset_at, TRANSIENT_SYNC_STATUS_TIME, now)) return;
    s.sync_status_reset_at.reset();
    emit_settings_sync_changed(s, base_sync_status(s));
}

void apply_remote_settings(DriverState& s, Instant closed_planned_end, Instant now) {
    s.config.paused_today = false;
    (void)save_config(s.config, s.data_dir);

    clear_open_window(s.data_dir);
    s.open_window.reset();
    s.night_state.previous_planned_end = closed_planned_end;
    save_night_state(s.night_state, s.data_dir);

    if (!s.pending_settings) return;
    PendingSettings pending = std::move(*s.pending_settings);
    s.pending_settings.reset();
    (void)clear_pending_settings(s.data_dir);
    // A local edit, or a version already known, wins over what waited for the curfew.
    if (pending.server_version <= s.sync_state.server_version || s.sync_state.dirty) return;

    write_payload_into_config(s.config, pending.settings);
    s.sync_state = SyncState{pending.server_version, false, pending.settings};
    (void)save_sync_state(s.sync_state, s.data_dir);
    (void)save_config(s.config, s.data_dir);
    emit_updated_elsewhere(s, now);
}

}  // namespace dw
