// What the shell keeps of a running driver: the handle in the `driver` slot, with the
// reports' own connection. The application state around it is app_state.hpp.
#pragma once

#include <filesystem>
#include <memory>

#include "core/event_log.hpp"
#include "desktop/app/shared_slot.hpp"
#include "desktop/driver/driver_command.hpp"
#include "desktop/driver/shared_status.hpp"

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

}  // namespace dw
