// What the shell keeps of a running driver, and the shell's application state: three
// independently locked slots (the running driver's handle, the pending pairing, the
// start slot of the monitor receiver) and the idle source. The driver hands things back
// to the slots when it ends by itself (unlink).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/event_log.hpp"
#include "desktop/app/pending_pairing.hpp"
#include "desktop/app/shared_slot.hpp"
#include "desktop/driver/driver_command.hpp"
#include "desktop/driver/shared_status.hpp"
#include "windows/idle.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

// The reports' own events.db connection: empty when the handle is stored, opened by the
// first reports command and kept for the handle's life.
using UsageReader = SharedSlot<EventLog>;

struct DriverHandle {
    RequestSender commands;
    std::filesystem::path data_dir;  // the folder the driver was started with
    std::shared_ptr<SharedStatus> published;
    std::shared_ptr<UsageReader> usage_reader = std::make_shared<UsageReader>();
};

// The `driver` slot: the handle while a driver runs.
using DriverSlot = SharedSlot<DriverHandle>;
// The `driver_start` slot: the monitor receiver while no driver runs, so that a later
// start (a pairing) can take it. Only one driver at a time can own it.
using DriverStartSlot = SharedSlot<MonitorReceiver>;

// Made once by the setup hook and kept for the life of the process. Lock order: `driver`,
// then the handle's `published`, then its `usage_reader`; `pending_pairing`,
// `driver_start` and `start_failure` are never held with another slot.
// The last driver start's failure ("Failed to initialize driver: {}") while no driver has
// started since: what the pages show instead of the sign-in of a computer already linked.
using StartFailureSlot = SharedSlot<std::string>;

struct AppState {
    DriverSlot driver;
    PendingPairingSlot pending_pairing;
    DriverStartSlot driver_start;
    IdleSource idle_source;
    // Raised while a stop is on its way to a driver that will hand the monitor receiver
    // back (the sign-out that sent it may have stopped waiting): only then is an empty
    // start slot worth waiting on. A failed start empties the slot for good.
    std::atomic<bool> receiver_returning{false};
    StartFailureSlot start_failure;
};

// Puts the monitor receiver back into the start slot; a stop bringing it back is over.
inline void return_receiver(AppState& state, MonitorReceiver receiver) {
    (void)state.driver_start.with([&](std::optional<MonitorReceiver>& slot) { slot = std::move(receiver); });
    state.receiver_returning = false;
    // Wakes a start that waits for the receiver and now sees the stop is over.
    (void)state.driver_start.with([](std::optional<MonitorReceiver>&) {});
}

// A stop that brings nothing back: the driver had already ended.
inline void no_receiver_returning(AppState& state) {
    state.receiver_returning = false;
    (void)state.driver_start.with([](std::optional<MonitorReceiver>&) {});
}

}  // namespace dw
