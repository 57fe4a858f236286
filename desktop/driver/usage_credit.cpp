#include "desktop/driver/usage_credit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/catalog.hpp"
#include "core/diagnostic_text.hpp"
#include "core/usage.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw {

namespace {

bool time_is_credited(const DriverState& s) {
    if (!s.current_foreground || s.screen_locked || s.system_suspended) return false;
    // Calls and videos count without keyboard or mouse.
    const UsageCategory* category = find_usage_category(*s.current_foreground);
    if (category && category->always_active) return true;
    const std::optional<double> idle = s.idle_source();
    // A reading equal to the threshold already counts as idle.
    return !idle || *idle < static_cast<double>(s.config.idle_threshold_secs);
}

std::string database_text(const EventLogError& e) {
    if (const DbError* db = e.source()) return db->to_string();
    return e.to_string();
}

}  // namespace

void credit_usage(DriverState& s, Instant now) {
    if (!s.config.usage_tracking_enabled) return;
    // A clock set back behind the credit point: the count starts again from now (at most
    // one period of credit is lost) instead of waiting until the clock has caught up.
    if (now < s.last_usage_credit_at) {
        s.last_usage_credit_at = now;
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - s.last_usage_credit_at);
    if (elapsed < kUsageCreditStep) return;
    if (!s.events || !time_is_credited(s)) {
        s.last_usage_credit_at = now;
        return;
    }

    const std::string& app_id = *s.current_foreground;
    const std::string_view zone = driver_zone(s)->name();
    std::optional<Instant> written_until;
    bool failed = false;
    for (Instant t = now - std::min(elapsed, kUsageCreditMaxSpan); t < now && !failed;) {
        const Instant hour = hour_bucket_start(t);
        const Instant e = std::min<Instant>(hour + std::chrono::hours{1}, now);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(e - t).count();
        if (seconds > 0) {
            if (auto added = add_usage_seconds(*s.events, hour, app_id, zone, static_cast<std::uint32_t>(seconds));
                added) {
                written_until = e;
            } else {
                fmt::print(stderr, "usage: failed to record bucket: {}\n", one_line(database_text(added.error())));
                failed = true;
            }
        }
        t = e;
    }
    // A piece that failed is offered again on the next pass.
    if (written_until)
        s.last_usage_credit_at = *written_until;
    else if (!failed)
        s.last_usage_credit_at = now;
}

}  // namespace dw
