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

// Assigns `text` to an optional string, keeping its storage.
void assign(std::optional<std::string>& field, std::string_view text) {
    if (field) field->assign(text);
    else field.emplace(text);
}

// Only the clocks the pages show moved (the countdown's or the override's seconds): a tick.
bool only_clocks_moved(const StatusSnapshot& before, const StatusSnapshot& after) {
    if (before.grace_remaining_seconds.has_value() != after.grace_remaining_seconds.has_value() ||
        before.override_remaining_seconds.has_value() != after.override_remaining_seconds.has_value())
        return false;
    StatusSnapshot same = after;
    same.grace_remaining_seconds = before.grace_remaining_seconds;
    same.override_remaining_seconds = before.override_remaining_seconds;
    return same == before;
}

}  // namespace

void fill_status_snapshot(StatusSnapshot& s, const EnforcementState& state, const Config& config,
                          std::uint32_t streak, const std::optional<OpenWindow>& open_window,
                          const date::time_zone* zone, Instant now) {
    s.state.assign(kStateNames[state.index()]);
    s.grace_paused = false;
    s.grace_total_seconds.reset();
    s.grace_remaining_seconds.reset();
    s.override_remaining_seconds.reset();
    bool named_in_grace = false;
    bool named_override = false;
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
            assign(s.watched_app_in_grace, catalog_name(grace->watched_app));
            named_in_grace = true;
        }
    } else if (const auto* overridden = std::get_if<state::Overridden>(&state)) {
        s.override_remaining_seconds = clamp_u32(whole_seconds_between(now, overridden->until));
        assign(s.overridden_app, catalog_name(overridden->app_id));
        named_override = true;
    }
    if (!named_in_grace) s.watched_app_in_grace.reset();
    if (!named_override) s.overridden_app.reset();
    if (open_window || window_contains(ZonedMoment{zone_or_utc(zone), now}, config.default_window)) {
        if (!s.current_window) s.current_window.emplace();
        format_hhmm_into(s.current_window->start, config.default_window.start);
        format_hhmm_into(s.current_window->end, config.default_window.end);
    } else {
        s.current_window.reset();
    }
    s.streak = std::holds_alternative<state::Violation>(state) ? 0 : streak;
    s.overrides_remaining = config.overrides_remaining_this_month;
    s.pauses_remaining = pauses_remaining(config);
    s.paused_today = config.paused_today;
}

StatusSnapshot build_status_snapshot(const EnforcementState& state, const Config& config, std::uint32_t streak,
                                     const std::optional<OpenWindow>& open_window, const date::time_zone* zone, Instant now) {
    StatusSnapshot s;
    fill_status_snapshot(s, state, config, streak, open_window, zone, now);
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
    CatalogGate gate;
    publish_status(app, state, config, gate, shared, streak, open_window, zone, clock, last);
}

void publish_status(AppHandle& app, const EnforcementState& state, const Config& config, CatalogGate& gate,
                    SharedStatus& shared, std::uint32_t streak, const std::optional<OpenWindow>& open_window,
                    const date::time_zone* zone, const Clock& clock, PublishedTexts& last) {
    const Instant now = clock.now_utc();
    StatusSnapshot& snapshot = last.snapshot;
    fill_status_snapshot(snapshot, state, config, streak, open_window, zone, now);

    // The shared record changes only with what it shows. A view of the same watched list
    // shows the same suspension, so the gate is asked only for a new view.
    bool view_changed = false;
    if (!last.view || !settings_view_shows(*last.view, config)) {
        last.view = build_settings_view(config, gate.monitoring_suspended(config));
        view_changed = true;
    }
    if (view_changed || last.stored != snapshot) {
        shared.store_status(snapshot, *last.view);
        last.stored = snapshot;
    }

    // Only changes go out; a failed emit or title is offered again on the next publication.
    // A change of the seconds alone is a tick, which a hidden page need not draw.
    if (last.emitted != snapshot) {
        const std::string payload = serialize_status_snapshot(snapshot);
        const bool tick = last.emitted && only_clocks_moved(*last.emitted, snapshot);
        if (tick ? app.emit_tick_to_all_pages(STATUS_CHANGED_EVENT, payload)
                 : app.emit_to_all_pages(STATUS_CHANGED_EVENT, payload))
            last.emitted = snapshot;
    }
    if (TrayIcon* tray = app.tray_by_id(MAIN_TRAY_ID)) {
        std::string title = tray_title(snapshot, now);
        if (title != last.tray_title && tray->set_title(title)) last.tray_title = std::move(title);
    }
}

void publish_status(DriverState& s) {
    publish_status(*s.app, s.enforcement, s.config, s.catalog_gate, *s.shared_status, s.streak, s.open_window,
                   s.current_tz, s.clock, s.published);
}

}  // namespace dw
