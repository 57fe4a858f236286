#include "desktop/driver/record_events.hpp"

#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/event_backlog.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

using Row = std::optional<std::pair<std::string_view, json::Sorted>>;

json::Sorted night_payload(std::optional<LocalDate> night) {
    json::Sorted p = json::Sorted::object();
    p["night"] = night ? json::Sorted(format_local_date(*night)) : json::Sorted(nullptr);
    return p;
}

struct ToRow {
    std::optional<LocalDate> night;

    Row operator()(const event::WindowStarted&) const { return std::nullopt; }
    Row operator()(const event::WindowCompleted& e) const {
        json::Sorted p = json::Sorted::object();
        p["clean"] = e.clean;
        p["ended"] = e.ended_after_gap ? "after_gap" : "normal";
        p["locked_seconds"] = e.locked_seconds;
        p["unverified"] = e.unverified;
        return std::pair{std::string_view("window_completed"), std::move(p)};
    }
    Row operator()(const event::GraceStarted& e) const {
        json::Sorted p = json::Sorted::object();
        p["app_id"] = e.app_id;
        p["grace_seconds_given"] = e.grace_seconds_given;
        return std::pair{std::string_view("grace_started"), std::move(p)};
    }
    Row operator()(const event::GraceResolved&) const {
        return std::pair{std::string_view("grace_resolved"), json::Sorted::object()};
    }
    Row operator()(const event::Violation& e) const {
        json::Sorted p = json::Sorted::object();
        p["app_id"] = e.app_id;
        p["foreground_seconds"] = e.foreground_seconds;
        p["grace_seconds_given"] = e.grace_seconds_given;
        p["window_start_local"] = e.window_start_local;
        return std::pair{std::string_view("violation"), std::move(p)};
    }
    Row operator()(const event::OverrideUsed&) const {
        return std::pair{std::string_view("override_used"), night_payload(night)};
    }
    Row operator()(const event::OverrideExpired&) const {
        return std::pair{std::string_view("override_expired"), json::Sorted::object()};
    }
    Row operator()(const event::PauseUsed&) const {
        return std::pair{std::string_view("pause_used"), night_payload(night)};
    }
};

}  // namespace

Row machine_event_row(const MachineEvent& event, std::optional<LocalDate> night) {
    return std::visit(ToRow{night}, event);
}

void record_machine_events(DriverState& s, const std::vector<MachineEvent>& outputs) {
    if (outputs.empty()) return;
    std::optional<LocalDate> night;
    if (s.open_window) night = s.open_window->night;
    // The system's zone at the moment of recording, not the driver's tracked one.
    const std::string zone(local_tz()->name());
    for (const auto& output : outputs) {
        auto row = machine_event_row(output, night);
        if (row) record_event(s, row->first, s.clock.now_utc(), zone, std::move(row->second));
    }
}

}  // namespace dw
