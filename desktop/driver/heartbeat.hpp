// The heartbeat (alive.json), the time-zone check and the monitoring-gap check, run in
// the clock block of the pass.
#pragma once

#include <cstdint>
#include <string>

#include "core/time.hpp"

namespace dw {

struct DriverState;

inline constexpr const char* ALIVE_FILE_NAME = "alive.json";

// alive.json: when the driver was last alive, with both interrupt clocks.
struct AliveState {
    Instant at;
    std::uint64_t mono_awake = 0;  // nanoseconds
    std::uint64_t mono_total = 0;  // nanoseconds
    std::string boot_id;           // logon time, "+00:00" form
    bool operator==(const AliveState&) const = default;
};

// The zone check (every 60 s), the gap check (after 121 s without a clock block, from
// `previous`) and the heartbeat (every 30 s), in that order.
void clock_block_checks(DriverState& s, Instant now, Instant previous);

}  // namespace dw
