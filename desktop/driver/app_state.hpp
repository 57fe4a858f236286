// The shell's application state: independently locked slots (the running driver's
// handle, the pending pairing, the monitor receiver while no driver runs, the last start's
// failure) and the idle source. The driver hands things back to the slots when it ends by
// itself (unlink).
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "desktop/app/pending_pairing.hpp"
#include "desktop/app/shared_slot.hpp"
#include "desktop/driver/driver_handle.hpp"
#include "windows/idle.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

// The `monitor_receiver` slot: the monitor receiver while no driver runs, so that a later
// start (a pairing) can take it. Only one driver at a time can own it.
using MonitorReceiverSlot = SharedSlot<MonitorReceiver>;

// Made once by the setup hook and kept for the life of the process. Lock order: `driver`,
// then the handle's `published`, then its `usage_reader`; `pending_pairing`,
// `monitor_receiver` and `start_failure` are never held with another slot.
// The last driver start's failure ("Failed to initialize driver: {}") while no driver has
// started since: what the pages show instead of the sign-in of a computer already linked.
using StartFailureSlot = SharedSlot<std::string>;

struct AppState {
    DriverSlot driver;
    PendingPairingSlot pending_pairing;
    MonitorReceiverSlot monitor_receiver;
    IdleSource idle_source;
    // Raised while a stop is on its way to a driver that will hand the monitor receiver
    // back (the sign-out that sent it may have stopped waiting): only then is an empty
    // `monitor_receiver` slot worth waiting on. A failed start empties the slot for good.
    std::atomic<bool> receiver_returning{false};
    StartFailureSlot start_failure;
};

// Puts the monitor receiver back into its slot; a stop bringing it back is over.
inline void return_receiver(AppState& state, MonitorReceiver receiver) {
    (void)state.monitor_receiver.with([&](std::optional<MonitorReceiver>& slot) { slot = std::move(receiver); });
    state.receiver_returning = false;
    // Wakes a start that waits for the receiver and now sees the stop is over.
    (void)state.monitor_receiver.with([](std::optional<MonitorReceiver>&) {});
}

// A stop that brings nothing back: the driver had already ended.
inline void no_receiver_returning(AppState& state) {
    state.receiver_returning = false;
    (void)state.monitor_receiver.with([](std::optional<MonitorReceiver>&) {});
}

}  // namespace dw
