// The thread that runs the shell's event loop, and how other threads hand it work.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/expected.hpp"
#include "desktop/shell/task_result.hpp"

namespace dw {

inline constexpr const char* EVENT_LOOP_GONE_TEXT = "the event loop is not running";

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues `task` to run on the main thread after everything already pending there,
    // window-system events included. False when the loop takes no more tasks (the task
    // is then dropped without running).
    virtual bool post(std::function<void()> task) = 0;
    virtual bool is_main_thread() const = 0;
};

// Runs `work` on the main thread and waits for its result: inline when called there,
// else posted and awaited. Fails with EVENT_LOOP_GONE_TEXT when the loop takes no more
// tasks or drops this one; whatever `work` throws is rethrown to the caller.
template <class F>
auto call_on_main(MainThread& main, F&& work) -> Expected<std::invoke_result_t<F&>, std::string> {
    using R = std::invoke_result_t<F&>;
    if (main.is_main_thread()) {
        if constexpr (std::is_void_v<R>) {
            work();
            return {};
        } else {
            return work();
        }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto result = promise->get_future();
    const bool posted = main.post([promise, work = std::forward<F>(work)]() mutable { fulfil(*promise, work); });
    if (!posted) return unexpected(std::string(EVENT_LOOP_GONE_TEXT));
    try {
        return take_result(result);
    } catch (const std::future_error&) {
        // The loop dropped the task unrun (it was shutting down).
        return unexpected(std::string(EVENT_LOOP_GONE_TEXT));
    }
}

}  // namespace dw
