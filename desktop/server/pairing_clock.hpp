// The monotonic clock and the interruptible sleep of the pairing thread; tests hand in a
// virtual one.
#pragma once

#include <chrono>
#include <memory>

#include "desktop/app/pending_pairing.hpp"

namespace dw {

class PairingClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~PairingClock() = default;
    virtual time_point now() = 0;
    // Sleeps for `duration`, or until `cancel` is raised, whichever comes first.
    virtual void sleep_for(std::chrono::nanoseconds duration, const CancelFlag& cancel) = 0;
};

// std::chrono::steady_clock, sleeping on the cancel flag's wake-up.
std::shared_ptr<PairingClock> steady_pairing_clock();

}  // namespace dw
