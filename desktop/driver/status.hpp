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
#include "windows/time_zone.hpp"

namespace dw {

struct DriverState;

// Publishes the snapshot of the moment: stores it with a fresh settings view in the
// shared record, and emits "status-changed" and sets the tray title when their texts
// differ from the last ones that went out (`last` keeps those texts).
struct PublishedTexts {
    std::string snapshot_json;
    std::string tray_title;
};
void publish_status(AppHandle& app, const EnforcementState& state, const Config& config, SharedStatus& shared,
                    std::uint32_t streak, const std::optional<OpenWindow>& open_window, const date::time_zone* zone,
                    const Clock& clock, PublishedTexts& last);
// The same over the driver's state.
void publish_status(DriverState& s);

// The snapshot at `now`. A window counts as open when `open_window` is given or `now`
// lies inside `default_window` in `zone`.
StatusSnapshot build_status_snapshot(const EnforcementState& state, const Config& config, std::uint32_t streak,
                                     const std::optional<OpenWindow>& open_window, const date::time_zone* zone, Instant now);

// The text next to the tray icon; the countdown's dot alternates with the UTC second.
std::string tray_title(const StatusSnapshot& snapshot, Instant now);

inline constexpr const char* MAIN_TRAY_ID = "main-tray";
inline constexpr const char* STATUS_CHANGED_EVENT = "status-changed";

}  // namespace dw
