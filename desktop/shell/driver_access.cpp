#include "desktop/shell/driver_access.hpp"

namespace dw {

std::string driver_not_initialized_error() { return DRIVER_NOT_INITIALIZED_TEXT; }

std::string lock_error(const std::string& why) { return "Lock error: " + why; }

Expected<std::uint32_t, std::string> driver_round_trip(const DriverHandle& handle, Catalog catalog,
                                                       std::chrono::milliseconds wait) {
    return requester_of(handle, wait).set_watched_apps(std::move(catalog));
}

SettingsView copy_config_view(const SharedStatus& published) { return published.settings_view(); }

}  // namespace dw
