#include "desktop/driver/usage_backlog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/diagnostic_text.hpp"
#include "core/usage.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw {

namespace {

void usage_line(const std::string& text) noexcept {
    try {
        fmt::print(stderr, "{}\n", text);
    } catch (...) {
    }
}

void keep_usage(UsageBacklog& backlog, Instant hour, std::string_view app_id, std::string_view local_tz,
                std::uint32_t seconds) {
    auto& credits = backlog.credits;
    // Credits come in time order: those of this hour are the last ones. (After a clock set
    // back an older hour gets an entry of its own; the store adds them up alike.)
    for (auto k = credits.rbegin(); k != credits.rend() && k->hour == hour; ++k) {
        if (k->app_id == app_id && k->local_tz == local_tz) {
            k->seconds = std::min<std::uint32_t>(k->seconds + seconds, 3600);
            return;
        }
    }
    if (credits.size() >= kUsageBacklogLimit) {
        usage_line(fmt::format("usage: dropped {} kept seconds of {}, too many buckets are waiting",
                               credits.front().seconds, one_line(credits.front().app_id)));
        credits.pop_front();
    }
    credits.push_back(KeptUsage{hour, std::string(app_id), std::string(local_tz), seconds});
}

// The refusal's text, or none when the store took the credit.
std::optional<std::string> write_usage(DriverState& s, const KeptUsage& k) {
    if (!s.events) return std::string("the event log is not open");
    auto added = add_usage_seconds(*s.events, k.hour, k.app_id, k.local_tz, k.seconds);
    if (added) return std::nullopt;
    if (const DbError* db = added.error().source()) return db->to_string();
    return added.error().to_string();
}

void report_refusal(UsageBacklog& backlog, const std::string& why, Instant now) {
    usage_line(fmt::format("usage: failed to record bucket: {}", one_line(why)));
    backlog.next_retry_at = now + kUsageRetryInterval;
}

}  // namespace

void record_usage(DriverState& s, Instant hour, std::string_view app_id, std::string_view local_tz,
                  std::uint32_t seconds, Instant now) {
    auto& backlog = s.usage_backlog;
    if (!backlog.credits.empty()) {
        keep_usage(backlog, hour, app_id, local_tz, seconds);  // behind the credits already waiting
        return;
    }
    const KeptUsage credit{hour, std::string(app_id), std::string(local_tz), seconds};
    if (auto failed = write_usage(s, credit)) {
        keep_usage(backlog, hour, app_id, local_tz, seconds);
        report_refusal(backlog, *failed, now);
    }
}

void retry_kept_usage(DriverState& s, Instant now) {
    auto& backlog = s.usage_backlog;
    if (backlog.credits.empty() || !due_or_set_back(backlog.next_retry_at, kUsageRetryInterval, now)) return;
    std::size_t written = 0;
    while (!backlog.credits.empty()) {
        if (auto failed = write_usage(s, backlog.credits.front())) {
            report_refusal(backlog, *failed, now);
            break;
        }
        backlog.credits.pop_front();
        ++written;
    }
    if (written > 0)
        usage_line(fmt::format("usage: wrote {} kept bucket{}, {} still waiting", written, written == 1 ? "" : "s",
                               backlog.credits.size()));
}

}  // namespace dw
