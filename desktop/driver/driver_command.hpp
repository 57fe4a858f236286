// Requests from the shell's commands to the driver, over a channel with several
// producers and the driver as the one receiver.
#pragma once

#include "core/channel.hpp"

namespace dw {

// STUB: the request variants (override, pause, settings, watched apps, usage tracking,
// idle threshold, stop) and their replies come with the request handling.
struct DriverCommand {};

using RequestSender = Sender<DriverCommand>;
using RequestReceiver = Receiver<DriverCommand>;

}  // namespace dw
