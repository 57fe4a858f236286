#include "desktop/driver/status.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/signed_duration.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/watched_catalog.hpp"

namespace dw {

namespace {

constexpr const char* kStateNames[] = {"idle", "monitoring", "overridden", "grace", "resolved", "violation"};
static_assert(std::size(kStateNames) == std::variant_size_v<EnforcementState>);

std::uint32_t clamp_u32(std::int64_t v) {
    if (v < 0) return 0;
    if (v > std::int64_t(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

}  // namespace

StatusSnapshot build_status_snapshot(const EnforcementState& state, const Config& config, std::uint32_t streak,
                                     const std::optional<OpenWindow>& open_window, const date::time_zone* zone, Instant now) {
    StatusSnapshot s;
    s.state = kStateNames[state.index()];
    if (const auto* grace = std::get_if<state::Grace>(&state)) {
        if (grace->paused) {
            s.grace_paused = true;
        } else {
            // A clock that went back must not show more time than was given.
            const auto elapsed =
                std::max<std::int64_t>(0, whole_seconds_plus_elapsed(grace->elapsed_before_current, grace->started_at, now));
            const std::uint32_t total = config.strict_mode ? 0 : config.grace_seconds;
            s.grace_total_seconds = total;
            s.grace_remaining_seconds = clamp_u32(std::int64_t(total) - elapsed);
            s.watched_app_in_grace = find_catalog_entry(grace->watched_app);
        }
    } else if (const auto* overridden = std::get_if<state::Overridden>(&state)) {
        s.override_remaining_seconds = clamp_u32(whole_seconds_between(now, overridden->until));
        s.overridden_app = find_catalog_entry(overridden->app_id);
    }
    if (open_window || window_contains(ZonedMoment{zone ? zone : utc_time_zone(), now}, config.default_window))
        s.current_window = WindowTimes{format_hhmm(config.default_window.start), format_hhmm(config.default_window.end)};
    s.streak = std::holds_alternative<state::Violation>(state) ? 0 : streak;
    s.overrides_remaining = config.overrides_remaining_this_month;
    s.pauses_remaining = pauses_remaining(config);
    s.paused_today = config.paused_today;
    return s;
}

std::string tray_title(const StatusSnapshot& s, Instant now) {
    if (s.state == "overridden") return "\U0001F6E1 override";
    if (s.state == "violation") return "\u26A0 0";
    if (s.state == "grace") {
        if (s.grace_paused) return "\u23F8 paused";
        const std::uint32_t remaining = s.grace_remaining_seconds.value_or(0);
        const auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
        const char* dot = second % 2 == 0 ? "\U0001F534" : "\u26AB";
        return fmt::format("{} {:02}:{:02}", dot, remaining / 60, remaining % 60);
    }
    return fmt::format("{}", s.streak);
}

void publish_status(AppHandle& app, const EnforcementState& state, const Config& config, SharedStatus& shared,
                    std::uint32_t streak, const std::optional<OpenWindow>& open_window, const date::time_zone* zone,
                    const Clock& clock, PublishedTexts& last) {
    const Instant now = clock.now_utc();
    const StatusSnapshot snapshot = build_status_snapshot(state, config, streak, open_window, zone, now);
    shared.store_status(snapshot, build_settings_view(config));

    // Only changes go out; a failed emit or title is offered again on the next publication.
    std::string json = serialize_status_snapshot(snapshot);
    if (json != last.snapshot_json && app.emit_to_all_pages(STATUS_CHANGED_EVENT, json))
        last.snapshot_json = std::move(json);
    if (TrayIcon* tray = app.tray_by_id(MAIN_TRAY_ID)) {
        std::string title = tray_title(snapshot, now);
        if (title != last.tray_title && tray->set_title(title)) last.tray_title = std::move(title);
    }
}

void publish_status(DriverState& s) {
    publish_status(*s.app, s.enforcement, s.config, *s.shared_status, s.streak, s.open_window, s.current_tz, s.clock,
                   s.published);
}

}  // namespace dw
