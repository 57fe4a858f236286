// The sign-in that waits for approval in the browser, as the shell keeps it, and the flag
// that tells its pairing thread to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/app/shared_slot.hpp"

namespace dw {

// Raised once, by whoever takes the pairing out of the slot (cancel_pairing, a newer
// start_pairing); never lowered. Raising it wakes a pairing thread that is sleeping
// between polls at once.
class CancelFlag {
public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_.store(true);
        }
        woken_.notify_all();
    }

    bool raised() const { return raised_.load(); }

    // Waits until `until` passes or the flag is raised; true when it was raised.
    template <class Clock, class Duration>
    bool wait_until(const std::chrono::time_point<Clock, Duration>& until) const {
        std::unique_lock lock(mutex_);
        return woken_.wait_until(lock, until, [this] { return raised_.load(); });
    }

private:
    std::atomic<bool> raised_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
};

struct PendingPairing {
    std::string pair_url;  // the browser link, as the pair-start reply gave it
    // Shared with the pairing's thread; it also tells one pairing from the next.
    std::shared_ptr<CancelFlag> cancelled = std::make_shared<CancelFlag>();
};

// The `pending_pairing` slot of the application state.
using PendingPairingSlot = SharedSlot<PendingPairing>;

}  // namespace dw
