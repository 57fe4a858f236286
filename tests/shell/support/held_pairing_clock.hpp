// A virtual clock for the pairing thread that holds each sleep until the test lets it
// end (or the pairing is cancelled and the test nudges the clock), so that approvals,
// cancellations and overlapping sign-ins happen at known points between polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "desktop/server/pairing_clock.hpp"

namespace dw::test {

class HeldPairingClock final : public PairingClock {
public:
    time_point now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void sleep_for(std::chrono::nanoseconds duration, const CancelFlag& cancel) override {
        std::unique_lock lock(mutex_);
        const std::size_t mine = ++sleeps_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ >= mine || cancel.raised(); });
        now_ += std::chrono::duration_cast<time_point::duration>(duration);
    }

    // Waits until `n` sleeps have begun in all.
    bool wait_for_sleeps(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return sleeps_ >= n; });
    }
    // Lets the sleeps begun so far end.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = sleeps_;
        changed_.notify_all();
    }
    // Wakes sleepers to look at their cancel flags again.
    void nudge() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_ = time_point{} + std::chrono::hours(1);
    std::size_t sleeps_ = 0;
    std::size_t released_ = 0;
};

}  // namespace dw::test
