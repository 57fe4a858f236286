// Looking into the shell's application state from a test: the driver slot and the start
// slot of the monitor receiver.
#pragma once

#include <optional>
#include <utility>

#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_handle.hpp"

namespace dw::test {

inline bool has_handle(AppState& state) {
    auto present = state.driver.with([](std::optional<DriverHandle>& h) { return h.has_value(); });
    return present && *present;
}

inline void store_handle(AppState& state, DriverHandle handle) {
    (void)state.driver.with([&](std::optional<DriverHandle>& h) { h = std::move(handle); });
}

inline bool has_receiver(AppState& state) {
    auto present = state.monitor_receiver.with([](std::optional<MonitorReceiver>& r) { return r.has_value(); });
    return present && *present;
}

// Takes the receiver out of the `monitor_receiver` slot, leaving it empty.
inline std::optional<MonitorReceiver> take_receiver(AppState& state) {
    auto taken = state.monitor_receiver.with([](std::optional<MonitorReceiver>& r) { return std::exchange(r, std::nullopt); });
    return taken ? std::move(*taken) : std::nullopt;
}

inline void put_receiver(AppState& state, MonitorReceiver receiver) {
    (void)state.monitor_receiver.with([&](std::optional<MonitorReceiver>& r) { r = std::move(receiver); });
}

}  // namespace dw::test
