// How the commands reach the running driver: the shared prologue (lock the `driver`
// slot, fail while no driver runs), the round trip of a waiting request, and the copy of
// the published settings view.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/catalog.hpp"
#include "core/expected.hpp"
#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_handle.hpp"
#include "desktop/driver/driver_requester.hpp"
#include "desktop/driver/shared_status.hpp"

namespace dw {

inline constexpr const char* DRIVER_NOT_INITIALIZED_TEXT = "Driver not initialized";

std::string driver_not_initialized_error();
// "Lock error: {}" with the lock failure's text.
std::string lock_error(const std::string& why);

// Runs `use(DriverHandle&)` with the `driver` slot locked for the whole call, and hands
// back what it returns (an Expected<T, std::string>). Fails with "Lock error: {}" on a
// poisoned slot and with "Driver not initialized" when no driver runs.
template <class F>
auto with_driver(AppState& state, F&& use) -> std::invoke_result_t<F&, DriverHandle&> {
    using R = std::invoke_result_t<F&, DriverHandle&>;
    auto result = state.driver.with([&](std::optional<DriverHandle>& handle) -> R {
        if (!handle) return unexpected(driver_not_initialized_error());
        return use(*handle);
    });
    if (!result) return unexpected(lock_error(result.error()));
    return std::move(result).value();
}

// A requester over the handle's request channel that waits `wait` for each answer.
inline DriverRequester requester_of(const DriverHandle& handle, std::chrono::milliseconds wait) {
    return DriverRequester(handle.commands.clone(), wait);
}

// SetWatchedApps with the catalog, waiting at most `wait` after the send: the number of
// watched applications, "Driver event loop is not running" or "Driver did not respond
// in time". Called with the `driver` slot locked (inside with_driver).
Expected<std::uint32_t, std::string> driver_round_trip(const DriverHandle& handle, Catalog catalog,
                                                       std::chrono::milliseconds wait);

// The settings view the driver published last.
SettingsView copy_config_view(const SharedStatus& published);

}  // namespace dw
