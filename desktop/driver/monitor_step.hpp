// Monitor messages into state-machine steps, and the reaction to violations.
#pragma once

#include <optional>
#include <vector>

#include "core/state_machine.hpp"
#include "core/time.hpp"

namespace dw {

struct DriverState;

// Takes monitor messages without waiting until one has been fed to the state machine
// or the channel is empty.
void drain_monitor_events(DriverState& s);

// Before SystemResumed is fed: the zone check and the gap check at `t`, and the profile
// pass brought forward to the next pass.
void run_resume_steps(DriverState& s, Instant t);

// Why nobody can be in front now: the session is locked or the system is suspending.
std::optional<PauseReason> session_away(const DriverState& s);

// Whether the application in front may be judged now: no pause is in force and the
// session is awake and unlocked. What comes to the front otherwise waits for the unlock
// or the wake.
bool front_can_be_judged(const DriverState& s);

// The application last reported in front is judged as a window's start judges it: when a
// window opens while the editor is already up, and when the session is unlocked or wakes
// inside an open window. Nothing is judged while a pause is in force or the session is
// locked or asleep.
void judge_app_in_front(DriverState& s);

// After the outputs were recorded: notes the violation time and shows the nabbed
// notification for each Violation.
void handle_violation_outputs(DriverState& s, const std::vector<MachineEvent>& outputs);

// Steps the machine with `input`, records the outputs (with the open window's night)
// and reacts to violations among them.
void feed_state_machine(DriverState& s, StateInput input);
// The same with the clock the step reads (the driver's own, or one holding a reading).
void feed_state_machine(DriverState& s, StateInput input, const Clock& clock);

}  // namespace dw
