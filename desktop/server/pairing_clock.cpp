#include "desktop/server/pairing_clock.hpp"

namespace dw {

namespace {

class SteadyPairingClock final : public PairingClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration, const CancelFlag& cancel) override {
        cancel.wait_until(std::chrono::steady_clock::now() + duration);
    }
};

}  // namespace

std::shared_ptr<PairingClock> steady_pairing_clock() { return std::make_shared<SteadyPairingClock>(); }

}  // namespace dw
