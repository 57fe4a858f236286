// Requests from the shell's commands to the driver, over a channel with several
// producers and the driver as the one receiver. All but RequestOverride carry the sending
// end of a one-shot reply channel.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/catalog.hpp"
#include "core/channel.hpp"
#include "core/expected.hpp"
#include "desktop/driver/reply_channel.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

// The answer to a pause request, passed to the pages as {"applied", "pauses_remaining"}.
struct PauseTodayReply {
    bool applied = false;                // the pause was granted
    std::uint32_t pauses_remaining = 0;  // pauses left this month
    bool operator==(const PauseTodayReply&) const = default;
};

// Success, or the message text shown to the user.
using RequestOutcome = Expected<void, std::string>;

struct DriverCommand {
    struct RequestOverride {};
    struct RequestPauseToday {
        ReplySender<PauseTodayReply> reply;
    };
    struct SetConfig {
        std::string downtime_start;  // "HH:MM" as the user typed it
        std::string downtime_end;
        std::uint32_t grace_seconds = 0;
        std::string mode;
        ReplySender<RequestOutcome> reply;
    };
    struct SetWatchedApps {
        Catalog catalog;  // already the Windows view: each bundle_id is an executable id
        ReplySender<std::uint32_t> reply;  // the number of watched applications afterwards
    };
    struct SetUsageTracking {
        bool enabled = true;
        ReplySender<RequestOutcome> reply;
    };
    struct SetIdleThresholdSecs {
        std::uint32_t seconds = 0;
        ReplySender<RequestOutcome> reply;
    };
    struct Stop {
        ReplySender<MonitorReceiver> reply;  // the monitor receiver goes back to the shell
    };

    using Variant = std::variant<RequestOverride, RequestPauseToday, SetConfig, SetWatchedApps, SetUsageTracking,
                                 SetIdleThresholdSecs, Stop>;
    Variant value;

    template <class Alternative>
        requires std::is_constructible_v<Variant, Alternative&&>
    DriverCommand(Alternative&& alternative) : value(std::forward<Alternative>(alternative)) {}
};

using RequestSender = Sender<DriverCommand>;
using RequestReceiver = Receiver<DriverCommand>;

}  // namespace dw
