#include "desktop/driver/event_backlog.hpp"

#include <fmt/format.h>

#include "core/diagnostic_text.hpp"
#include "core/event_log.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw {

namespace {

void line(const std::string& text) noexcept {
    try {
        fmt::print(stderr, "{}\n", text);
    } catch (...) {
    }
}

void keep(DriverState& s, KeptEvent row) {
    auto& rows = s.event_backlog.rows;
    if (rows.size() >= kEventBacklogLimit) {
        line(fmt::format("event log: dropped a kept {} event, too many are waiting", rows.front().type));
        rows.pop_front();
    }
    rows.push_back(std::move(row));
}

// The error text of one failed write, or none when it was written.
std::optional<std::string> write(DriverState& s, const KeptEvent& row) {
    if (!s.events) return std::string("the event log is not open");
    auto written = append_event(*s.events, row.type, row.occurred_at, row.local_tz, row.payload);
    if (!written) return written.error().to_string();
    return std::nullopt;
}

}  // namespace

void record_event(DriverState& s, std::string_view type, Instant occurred_at, std::string_view local_tz,
                  json::Sorted payload) {
    KeptEvent row{std::string(type), occurred_at, std::string(local_tz), std::move(payload)};
    if (!s.event_backlog.rows.empty()) {
        keep(s, std::move(row));  // behind the rows already waiting
        retry_kept_events(s, s.clock.now_utc());
        return;
    }
    if (auto failed = write(s, row)) {
        line(fmt::format("event log: could not write {} (kept for a later write): {}", row.type, one_line(*failed)));
        keep(s, std::move(row));
        s.event_backlog.next_retry_at = s.clock.now_utc() + kEventRetryInterval;
    }
}

void retry_kept_events(DriverState& s, Instant now) {
    auto& backlog = s.event_backlog;
    if (backlog.rows.empty() || !due_or_set_back(backlog.next_retry_at, kEventRetryInterval, now)) return;
    std::size_t written = 0;
    while (!backlog.rows.empty()) {
        if (write(s, backlog.rows.front())) {
            backlog.next_retry_at = now + kEventRetryInterval;
            break;
        }
        backlog.rows.pop_front();
        ++written;
    }
    if (written > 0)
        line(fmt::format("event log: wrote {} kept event{}, {} still waiting", written, written == 1 ? "" : "s",
                         backlog.rows.size()));
}

}  // namespace dw
