// Telling a wall clock that was moved from time that passed. Between two passes the wall
// clock should advance as the interrupt clock does (which counts sleep and is never set);
// when it does not, someone or something set it, and what counts real time follows.
#pragma once

#include <chrono>

#include "core/time.hpp"

namespace dw {

struct DriverState;

// Both clocks read together.
struct ClockPair {
    Instant wall;
    Nanos monotonic{};
};

// Smaller disagreements are reading noise or slewing, not a change.
inline constexpr Nanos WALL_CLOCK_CHANGE_MIN = std::chrono::seconds{1};

// How far the wall clock was moved between the two readings (negative: set back); zero
// when it only ran, or moved by less than WALL_CLOCK_CHANGE_MIN.
Nanos wall_clock_change(ClockPair before, ClockPair after);

ClockPair read_clock_pair(const DriverState& s);

// After a change, the countdown and the override go on counting real time
// (state_machine.hpp, follow_wall_clock_change), and the pass knows that the clock moved
// (`wall_clock_moved`, cleared when a pass begins). Run with the pass instant as soon as
// the pass has read it, and before that before any step of the state machine, so that no
// step measures across a change.
void follow_wall_clock(DriverState& s);
void follow_wall_clock(DriverState& s, Instant wall_now);

}  // namespace dw
