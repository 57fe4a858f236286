// Handing a task's result (or what it threw) from the thread that ran it to the thread
// that waits for it.
#pragma once

#include <exception>
#include <future>
#include <string>
#include <type_traits>

#include "core/expected.hpp"

namespace dw {

// Runs `work` and stores its value, or the exception it threw, in `promise`.
template <class F>
void fulfil(std::promise<std::invoke_result_t<F&>>& promise, F& work) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            work();
            promise.set_value();
        } else {
            promise.set_value(work());
        }
    } catch (...) {
        promise.set_exception(std::current_exception());
    }
}

// The stored value as an Expected; rethrows what the task threw, and std::future_error
// (broken_promise) when the task was dropped unrun.
template <class R>
Expected<R, std::string> take_result(std::future<R>& future) {
    if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
    } else {
        return future.get();
    }
}

}  // namespace dw
