// Runs of kept nights, computed from the window_completed and pause_used events.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <string>

#include "core/event_log.hpp"

namespace dw {

struct NightStreaks {
    std::uint32_t current = 0;
    std::uint32_t longest = 0;
    bool operator==(const NightStreaks&) const = default;
};

// Dates are the local calendar dates of the events' own instants in `zone`. A completion
// on a paused date is left out; the latest completion of a date decides it; runs count
// consecutive clean dates that have a completion. Fails with the error's display text.
Expected<NightStreaks, std::string> night_streaks(EventLog& log, const date::time_zone& zone);

}  // namespace dw
