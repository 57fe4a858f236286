// The shell's side of a driver request (driver_round_trip): send it, then wait for the
// answer a limited time on the monotonic clock. A request that cannot be sent fails with
// DRIVER_NOT_RUNNING_TEXT; one sent but not answered in time, or whose reply channel the
// driver dropped, with DRIVER_TIMEOUT_TEXT. Each command makes its own requester from a
// clone of the driver handle's sender.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/catalog.hpp"
#include "core/expected.hpp"
#include "desktop/driver/driver_command.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

inline constexpr std::chrono::milliseconds kDriverReplyWait{5000};
inline constexpr const char* DRIVER_TIMEOUT_TEXT = "Driver did not respond in time";
inline constexpr const char* DRIVER_NOT_RUNNING_TEXT = "Driver event loop is not running";

class DriverRequester {
public:
    // `wait` bounds every round trip; the driver may still carry a request out after the
    // requester gave up, and its reply is then dropped.
    explicit DriverRequester(RequestSender sender, std::chrono::milliseconds wait = kDriverReplyWait)
        : sender_(std::move(sender)), wait_(wait) {}

    // Does not wait: only a failed send is reported.
    Expected<void, std::string> request_override();
    Expected<PauseTodayReply, std::string> request_pause_today();
    Expected<void, std::string> set_config(std::string downtime_start, std::string downtime_end,
                                           std::uint32_t grace_seconds, std::string mode);
    // The number of watched applications after the change.
    Expected<std::uint32_t, std::string> set_watched_apps(Catalog catalog);
    Expected<void, std::string> set_usage_tracking(bool enabled);
    Expected<void, std::string> set_idle_threshold_secs(std::uint32_t seconds);
    // The monitor receiver the driver gives back before it ends.
    Expected<MonitorReceiver, std::string> stop();

private:
    template <class Reply, class Make>
    Expected<Reply, std::string> round_trip(Make make);

    RequestSender sender_;
    std::chrono::milliseconds wait_;
};

}  // namespace dw
