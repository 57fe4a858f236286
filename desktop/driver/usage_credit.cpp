#include "desktop/driver/usage_credit.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/catalog.hpp"
#include "core/usage.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/usage_backlog.hpp"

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

}  // namespace

void credit_usage(DriverState& s, Instant now) {
    // Credits kept from earlier passes go first, tracking on or off.
    retry_kept_usage(s, now);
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
    for (Instant t = now - std::min(elapsed, kUsageCreditMaxSpan); t < now;) {
        const Instant hour = hour_bucket_start(t);
        const Instant e = std::min<Instant>(hour + std::chrono::hours{1}, now);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(e - t).count();
        if (seconds > 0) record_usage(s, hour, app_id, zone, static_cast<std::uint32_t>(seconds), now);
        t = e;
    }
    // A credit the store refused waits in the backlog: the time is counted either way.
    s.last_usage_credit_at = now;
}

}  // namespace dw
