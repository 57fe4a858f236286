// Bringing the monitoring driver up, as the shell does it at start-up and after each
// approved pairing.
//
// start_driver_if_linked checks that the computer is linked, takes the monitor receiver
// out of the `monitor_receiver` slot (so at most one driver runs at a time) and hands it to a
// short-lived set-up thread running init_driver. init_driver prepares config.json, checks the
// stored credentials, opens the shell's own events.db connection, creates the shared
// status record, stores the DriverHandle and starts the driver thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app/app_handle.hpp"
#include "desktop/app/start_driver_if_linked.hpp"
#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_handle.hpp"
#include "desktop/setup/driver_body.hpp"
#include "windows/idle.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

// What a driver start is bound to: the shell's handle and state (its `driver` and
// `monitor_receiver` slots and its idle source), and what the driver thread runs.
struct DriverSetup {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<AppState> app_state;
    DriverBody body = program_driver_body();
    // How long a start whose events.db was locked or busy waits before it tries again.
    std::chrono::milliseconds busy_retry_wait{10000};
};

// The event to the pages when a driver start fails; its payload is the failure's text.
inline constexpr const char* DRIVER_START_FAILED_EVENT = "driver-start-failed";

// How long the start after a pairing waits for the monitor receiver to come back. A
// sign-out whose stop timed out leaves the driver slot and the `monitor_receiver` slot empty until
// the busy driver takes the stop; a pairing approved meanwhile would start no driver.
inline constexpr std::chrono::milliseconds kReceiverReturnWait{10000};

// Starts the set-up thread when credentials.json holds both parts and the `monitor_receiver` slot
// holds the monitor receiver; otherwise (or when no data folder can be had) only runs
// `on_finished`. With `receiver_wait`, a `monitor_receiver` slot found empty while no driver handle is
// stored is waited on that long. Never fails; returns without waiting for the set-up.
void start_driver_if_linked(const DriverSetup& setup, OnFinished on_finished = {},
                            std::chrono::milliseconds receiver_wait = std::chrono::milliseconds(0));

// The set-up thread's body. `on_finished` runs exactly once, after the handle is stored
// or the start failed ("Failed to initialize driver: {}" on standard error, kept in the
// `start_failure` slot and sent to the pages). An events.db that is locked or busy is
// tried again every `busy_retry_wait` on this thread until the driver starts, one line
// on standard error per failed try; `on_finished` runs after the first. A damaged one
// (pages that do not read whole) is kept aside once (set_aside_event_log, one line on
// standard error) and the driver starts on a new log, its status naming the kept file.
void init_driver(DriverSetup setup, MonitorReceiver monitor_rx, std::optional<std::string> initial_foreground_app,
                 OnFinished on_finished);

// "Failed to initialize driver: {}" with the reason as one line: what standard error, the
// `start_failure` slot and the pages get of a start that failed.
std::string driver_start_failure_text(const std::string& why);

// start_driver_if_linked bound to `setup`, for the pairing thread.
StartDriverIfLinked bind_start_driver_if_linked(DriverSetup setup,
                                                std::chrono::milliseconds receiver_wait = kReceiverReturnWait);

// The app_id of the application in front now, if it can be identified.
std::optional<std::string> initial_foreground_app();

}  // namespace dw
