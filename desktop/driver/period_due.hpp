// When a periodic driver step is due again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/time.hpp"

namespace dw {

// Periods count whole seconds: due once more than `more_than_seconds` lie between the last
// run and now, and also at once when the clock was set back behind the last run.
inline bool period_due(const std::optional<Instant>& last, Instant now, std::int64_t more_than_seconds) {
    return !last || now < *last ||
           std::chrono::duration_cast<std::chrono::seconds>(now - *last).count() > more_than_seconds;
}

}  // namespace dw
