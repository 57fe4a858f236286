// Local time in the simulated session's zone, as GetLocalTime gives it.
#pragma once

#include <chrono>
#include <string_view>

#include <date/tz.h>

#include "core/time.hpp"

namespace dw::sim::detail {

// UTC in the named zone; a name the time-zone database lacks counts as UTC.
date::local_time<std::chrono::milliseconds> local_time_in(std::u16string_view zone, Instant utc);

}  // namespace dw::sim::detail
