// What the pages and the tray show of the driver: the status snapshot, the settings
// view, the tray title, and their publication.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/state_machine.hpp"
#include "core/time.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/driver/shared_status.hpp"
#include "desktop/driver/watched_catalog.hpp"
#include "windows/time_zone.hpp"

namespace dw {

struct DriverState;

// Publishes the snapshot of the moment: stores it with the settings view in the shared
// record, and emits "status-changed" and sets the tray title when they differ from the
// last ones that went out. `last` keeps what was stored and sent, so that a publication
// that changes nothing builds no text and allocates nothing.
struct PublishedTexts {
    StatusSnapshot snapshot;                 // built in place at every publication
    std::optional<StatusSnapshot> stored;    // in the shared record, with `view`
    std::optional<SettingsView> view;
    std::optional<StatusSnapshot> emitted;   // the last "status-changed" that went out
    std::string tray_title;
};
void publish_status(AppHandle& app, const EnforcementState& state, const Config& config, SharedStatus& shared,
                    std::uint32_t streak, const std::optional<OpenWindow>& open_window, const date::time_zone* zone,
                    const Clock& clock, PublishedTexts& last);
// The same with the driver's catalog gate, consulted only when the settings view must be
// built again.
void publish_status(AppHandle& app, const EnforcementState& state, const Config& config, CatalogGate& gate,
                    SharedStatus& shared, std::uint32_t streak, const std::optional<OpenWindow>& open_window,
                    const date::time_zone* zone, const Clock& clock, PublishedTexts& last);
// The same over the driver's state.
void publish_status(DriverState& s);

// The snapshot at `now`. A window counts as open when `open_window` is given or `now`
// lies inside `default_window` in `zone`.
StatusSnapshot build_status_snapshot(const EnforcementState& state, const Config& config, std::uint32_t streak,
                                     const std::optional<OpenWindow>& open_window, const date::time_zone* zone, Instant now);
// The same into `out`, reusing its strings' storage.
void fill_status_snapshot(StatusSnapshot& out, const EnforcementState& state, const Config& config,
                          std::uint32_t streak, const std::optional<OpenWindow>& open_window,
                          const date::time_zone* zone, Instant now);

// The text next to the tray icon; the countdown's dot alternates with the UTC second.
std::string tray_title(const StatusSnapshot& snapshot, Instant now);

inline constexpr const char* MAIN_TRAY_ID = "main-tray";
inline constexpr const char* STATUS_CHANGED_EVENT = "status-changed";

}  // namespace dw
