#include "desktop/driver/unlink.hpp"

#include <fmt/format.h>

#include "core/diagnostic_text.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/notifications.hpp"
#include "desktop/driver/status.hpp"
#include "desktop/server/account_end.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/sync_files.hpp"

namespace dw {

void unlink_device(DriverState& s, std::string_view reason_line) {
    fmt::print(stderr, "{}\n", reason_line);
    (void)delete_credentials(s.data_dir / CREDENTIALS_FILE);
    // The account's settings sync and what waits for its upload end with it: the server
    // refuses this device now, and the next pairing may be to another account.
    s.sync_state = SyncState{};
    s.pending_settings.reset();
    if (auto ended = end_account_state(s.data_dir, s.events ? &*s.events : nullptr); !ended)
        fmt::print(stderr, "unlink: {}\n", one_line(ended.error()));

    // The two shell locks one after the other, never both at once. The old handle is
    // released outside the lock.
    std::optional<DriverHandle> released;
    if (s.app_state) {
        (void)s.app_state->driver.with([&](std::optional<DriverHandle>& slot) { released.swap(slot); });
        released.reset();
        return_receiver(*s.app_state, std::move(s.monitor_rx));
    }

    if (!s.app) return;
    if (TrayIcon* tray = s.app->tray_by_id(MAIN_TRAY_ID)) (void)tray->set_title("");
    send_notification(*s.app, NotificationKind::Account, "Device unlinked",
                      "This computer was unlinked from your account. Pair again from the app.");
    (void)s.app->emit_to_all_pages(UNLINKED_EVENT, "null");
}

}  // namespace dw
