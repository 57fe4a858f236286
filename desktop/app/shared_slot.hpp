// A slot of the shell's application state: one mutex around one optional value.
//
// A holder that fails (throws) inside leaves the slot poisoned for good, as the value may
// be half-changed; later users get the lock failure's text instead of the value.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/expected.hpp"

namespace dw {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class SharedSlot {
public:
    SharedSlot() = default;
    explicit SharedSlot(std::optional<T> initial) : value_(std::move(initial)) {}
    SharedSlot(const SharedSlot&) = delete;
    SharedSlot& operator=(const SharedSlot&) = delete;

    // Runs `work(std::optional<T>&)` under the lock and hands back its result, or
    // kPoisonedLockText when the slot is poisoned (then `work` does not run).
    template <class F>
    auto with(F&& work) -> Expected<std::invoke_result_t<F&, std::optional<T>&>, std::string> {
        using R = std::invoke_result_t<F&, std::optional<T>&>;
        struct Notify {
            std::condition_variable& cv;
            ~Notify() { cv.notify_all(); }
        } notify{changed_};
        std::lock_guard lock(mutex_);
        if (poisoned_) return unexpected(std::string(kPoisonedLockText));
        try {
            if constexpr (std::is_void_v<R>) {
                work(value_);
                return {};
            } else {
                return work(value_);
            }
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    // Waits until `ready(const std::optional<T>&)` holds, checked whenever a holder
    // leaves the slot, or until `timeout` passes. False on time-out or a poisoned slot.
    template <class Rep, class Period, class Ready>
    bool wait_for(std::chrono::duration<Rep, Period> timeout, Ready ready) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return poisoned_ || ready(std::as_const(value_)); }) &&
               !poisoned_;
    }

    bool poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
    bool poisoned_ = false;
};

}  // namespace dw
