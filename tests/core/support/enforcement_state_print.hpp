// Readable GoogleTest output for enforcement states, inputs and machine events.
#pragma once

#include <ostream>
#include <string>

#include "core/enforcement_state_json.hpp"
#include "core/state_machine.hpp"

namespace dw {

inline void PrintTo(const SignedDuration& d, std::ostream* os) { *os << "[" << d.seconds << ", " << d.nanos << "]"; }

namespace state {
// Found by argument-dependent lookup through the variant's alternatives.
inline void PrintTo(const EnforcementState& s, std::ostream* os) { *os << json::dump_compact(serialize_state(s)); }
}  // namespace state

namespace event {
inline void PrintTo(const MachineEvent& e, std::ostream* os) {
    struct Show {
        std::ostream& os;
        void operator()(const WindowStarted&) const { os << "WindowStarted"; }
        void operator()(const WindowCompleted& w) const {
            os << "WindowCompleted{clean=" << w.clean << " locked=" << w.locked_seconds << " unverified=" << w.unverified
               << " gap=" << w.ended_after_gap << "}";
        }
        void operator()(const GraceStarted& g) const {
            os << "GraceStarted{" << g.app_id << ", " << g.grace_seconds_given << "}";
        }
        void operator()(const GraceResolved&) const { os << "GraceResolved"; }
        void operator()(const Violation& v) const {
            os << "Violation{" << v.app_id << ", " << v.window_start_local << ", " << v.foreground_seconds << ", "
               << v.grace_seconds_given << "}";
        }
        void operator()(const OverrideUsed&) const { os << "OverrideUsed"; }
        void operator()(const OverrideExpired&) const { os << "OverrideExpired"; }
        void operator()(const PauseUsed&) const { os << "PauseUsed"; }
    };
    std::visit(Show{*os}, e);
}
}  // namespace event

}  // namespace dw
