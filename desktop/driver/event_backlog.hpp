// Rows the event log could not take (another program held events.db past the busy
// timeout, the disk was full) wait here in order and are written before any newer row,
// so a busy database delays the driver's events but loses none while the driver runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "core/json_write.hpp"
#include "core/time.hpp"

namespace dw {

struct DriverState;

struct KeptEvent {
    std::string type;
    Instant occurred_at{};
    std::string local_tz;
    json::Sorted payload;
};

struct EventBacklog {
    std::deque<KeptEvent> rows;
    Instant next_retry_at{};
};

// Each failed write can block for the busy timeout, so waiting rows are retried at most
// this often and new rows queue behind them without a write of their own.
inline constexpr std::chrono::seconds kEventRetryInterval{10};
// Beyond this many waiting rows the oldest is dropped (with a line), so a database that
// never comes back cannot grow the driver without bound.
inline constexpr std::size_t kEventBacklogLimit = 10000;

// Appends one row of the driver's log, through the backlog. A failure keeps the row and
// says so on standard error; the caller goes on either way.
void record_event(DriverState& s, std::string_view type, Instant occurred_at, std::string_view local_tz,
                  json::Sorted payload);

// Writes the waiting rows in order once their retry is due; stops at the first failure.
void retry_kept_events(DriverState& s, Instant now);

}  // namespace dw
