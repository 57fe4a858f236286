// What the shell keeps of a running driver, and the two shell slots the driver hands
// things back to when it ends by itself (unlink): the application state and the start
// slot of the monitor receiver.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/event_log.hpp"
#include "desktop/driver/driver_command.hpp"
#include "desktop/driver/shared_status.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

// The shell's own events.db connection for the reports' usage reads.
struct UsageReader {
    explicit UsageReader(EventLog l) : log(std::move(l)) {}
    std::mutex mutex;  // guards `log`
    EventLog log;
};

struct DriverHandle {
    RequestSender requests;
    std::shared_ptr<SharedStatus> status;
    std::shared_ptr<UsageReader> usage_reader;
    std::filesystem::path data_dir;  // the folder the driver was started with
};

// The shell's state behind one lock: the handle while a driver runs.
struct AppState {
    std::mutex mutex;
    std::optional<DriverHandle> driver;
    std::optional<std::string> pending_pairing_url;
};

// Holds the monitor receiver while no driver runs, so that a later pairing can start one.
struct StartSlot {
    std::mutex mutex;
    std::optional<MonitorReceiver> receiver;
};

}  // namespace dw
