// A virtual clock for the pairing thread: sleeping moves time at once, and a hook runs
// "during" each sleep, so a test can approve, cancel or replace a pairing between polls.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "desktop/server/pairing_clock.hpp"

namespace dw::test {

class FakePairingClock final : public PairingClock {
public:
    time_point now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void sleep_for(std::chrono::nanoseconds duration, const CancelFlag&) override {
        std::function<void(std::size_t)> hook;
        std::size_t number = 0;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(duration);
            number = sleeps_.size();
            hook = on_sleep_;
        }
        if (hook) hook(number);
        std::lock_guard lock(mutex_);
        now_ += duration;
    }

    // Runs with the 1-based number of each sleep, before time moves on.
    void on_sleep(std::function<void(std::size_t)> hook) {
        std::lock_guard lock(mutex_);
        on_sleep_ = std::move(hook);
    }

    std::vector<std::chrono::nanoseconds> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    time_point now_ = time_point{} + std::chrono::hours(1);
    std::vector<std::chrono::nanoseconds> sleeps_;
    std::function<void(std::size_t)> on_sleep_;
};

}  // namespace dw::test
