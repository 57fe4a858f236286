#include "desktop/driver/sync_status.hpp"

#include "desktop/driver/driver_state.hpp"
#include "desktop/server/sync_files.hpp"

namespace dw {

SettingsSyncStatus base_sync_status(const DriverState& s) {
    const bool dirty = s.sync_state.dirty;
    if (s.pending_settings) return {"pending_after_curfew", std::nullopt};
    if (s.open_window) return {dirty ? "pending_after_curfew" : "idle", std::nullopt};
    return {dirty ? "offline" : "idle", std::nullopt};
}

void emit_settings_sync_changed(DriverState& s, const SettingsSyncStatus& status) {
    if (s.shared_status) s.shared_status->store_sync_status(status);
    if (!s.app) return;
    std::string payload;
    serialize_sync_status(status, payload);
    (void)s.app->emit_to_all_pages(SETTINGS_SYNC_CHANGED_EVENT, payload);
}

}  // namespace dw
