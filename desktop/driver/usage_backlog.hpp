// Usage credits the store could not take (a full disk, events.db held past the busy
// timeout) wait here, merged per hour bucket and application in the order they came, and
// are written once the store takes them again: a full disk delays hourly usage but loses
// none while the driver runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace dw {

struct DriverState;

struct KeptUsage {
    Instant hour{};
    std::string app_id;
    std::string local_tz;
    std::uint32_t seconds = 0;
};

struct UsageBacklog {
    std::deque<KeptUsage> credits;
    Instant next_retry_at{};
};

// A refused write can block for the busy timeout: waiting credits are tried at most this
// often, and each refusal is one line per period, not one per pass.
inline constexpr std::chrono::seconds kUsageRetryInterval{10};
// Beyond this many waiting buckets the oldest is dropped (with a line).
inline constexpr std::size_t kUsageBacklogLimit = 10000;

// Adds `seconds` to the bucket of `hour`, through the backlog: behind waiting credits, or
// kept when the store refuses it ("usage: failed to record bucket: {}").
void record_usage(DriverState& s, Instant hour, std::string_view app_id, std::string_view local_tz,
                  std::uint32_t seconds, Instant now);

// Writes the waiting credits in order once their retry is due; stops at the first refusal.
void retry_kept_usage(DriverState& s, Instant now);

}  // namespace dw
