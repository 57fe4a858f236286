#include "desktop/driver/wall_clock.hpp"

#include <cstdint>

#include "core/state_machine.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw {

namespace {

// a - b, or none when it does not fit.
bool difference(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_sub_overflow(a, b, &out); }

}  // namespace

Nanos wall_clock_change(ClockPair before, ClockPair after) {
    std::int64_t wall = 0;
    std::int64_t mono = 0;
    std::int64_t change = 0;
    if (!difference(after.wall.time_since_epoch().count(), before.wall.time_since_epoch().count(), wall) ||
        !difference(after.monotonic.count(), before.monotonic.count(), mono) || !difference(wall, mono, change))
        return Nanos::zero();
    const Nanos d{change};
    if (d < WALL_CLOCK_CHANGE_MIN && d > -WALL_CLOCK_CHANGE_MIN) return Nanos::zero();
    return d;
}

ClockPair read_clock_pair(const DriverState& s) { return {s.clock.now_utc(), s.clock.monotonic_now()}; }

void follow_wall_clock(DriverState& s) { follow_wall_clock(s, s.clock.now_utc()); }

void follow_wall_clock(DriverState& s, Instant wall_now) {
    const ClockPair now{wall_now, s.clock.monotonic_now()};
    const Nanos change = wall_clock_change(s.clock_pair, now);
    s.clock_pair = now;
    if (change == Nanos::zero()) return;
    s.wall_clock_moved = true;
    follow_wall_clock_change(s.enforcement, change);
}

}  // namespace dw
