#include "desktop/driver/driver_requester.hpp"

#include <utility>

namespace dw {

namespace {

// A round trip whose reply is itself an outcome gives one flat result.
Expected<void, std::string> flatten(Expected<RequestOutcome, std::string> r) {
    if (!r) return unexpected(std::move(r).error());
    return std::move(r).value();
}

}  // namespace

template <class Reply, class Make>
Expected<Reply, std::string> DriverRequester::round_trip(Make make) {
    auto [reply_tx, reply_rx] = make_reply_channel<Reply>();
    if (!sender_.send(DriverCommand(make(std::move(reply_tx))))) return unexpected(std::string(DRIVER_NOT_RUNNING_TEXT));
    auto reply = reply_rx.recv_for(wait_);
    if (reply) return std::move(reply).value();
    // Not answered in time, or dropped unanswered (still queued when the driver ended):
    // the request was sent, so the driver did not respond.
    return unexpected(std::string(DRIVER_TIMEOUT_TEXT));
}

Expected<void, std::string> DriverRequester::request_override() {
    if (!sender_.send(DriverCommand(DriverCommand::RequestOverride{}))) return unexpected(std::string(DRIVER_NOT_RUNNING_TEXT));
    return {};
}

Expected<PauseTodayReply, std::string> DriverRequester::request_pause_today() {
    return round_trip<PauseTodayReply>(
        [](ReplySender<PauseTodayReply> reply) { return DriverCommand::RequestPauseToday{std::move(reply)}; });
}

Expected<void, std::string> DriverRequester::set_config(std::string downtime_start, std::string downtime_end,
                                                        std::uint32_t grace_seconds, std::string mode) {
    return flatten(round_trip<RequestOutcome>([&](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetConfig{std::move(downtime_start), std::move(downtime_end), grace_seconds,
                                        std::move(mode), std::move(reply)};
    }));
}

Expected<std::uint32_t, std::string> DriverRequester::set_watched_apps(Catalog catalog) {
    return round_trip<std::uint32_t>([&](ReplySender<std::uint32_t> reply) {
        return DriverCommand::SetWatchedApps{std::move(catalog), std::move(reply)};
    });
}

Expected<void, std::string> DriverRequester::set_usage_tracking(bool enabled) {
    return flatten(round_trip<RequestOutcome>([&](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetUsageTracking{enabled, std::move(reply)};
    }));
}

Expected<void, std::string> DriverRequester::set_idle_threshold_secs(std::uint32_t seconds) {
    return flatten(round_trip<RequestOutcome>([&](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetIdleThresholdSecs{seconds, std::move(reply)};
    }));
}

Expected<MonitorReceiver, std::string> DriverRequester::stop() {
    return round_trip<MonitorReceiver>(
        [](ReplySender<MonitorReceiver> reply) { return DriverCommand::Stop{std::move(reply)}; });
}

}  // namespace dw
