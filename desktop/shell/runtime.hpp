// The async runtime of the commands: a pool of workers for command bodies and a separate
// pool for the blocking work they wait on (HTTP calls). A worker waiting on a task of its
// own pool could wait for ever once every worker does the same; with two pools it cannot.
//
// Both pools grow on demand up to their maximum, so that commands that wait up to 5 s on
// the driver (one at a time behind the driver lock) leave threads for the others.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/expected.hpp"
#include "desktop/shell/task_result.hpp"
#include "desktop/shell/thread_pool.hpp"

namespace dw {

struct RuntimeOptions {
    std::size_t max_workers = 64;
    std::size_t max_blocking = 64;
};

// Why a blocking task did not complete, from what it threw.
std::string task_failure_text(std::exception_ptr failure);
inline constexpr const char* TASK_CANCELLED_TEXT = "task was cancelled";

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});

    // Starts a command body on a worker. False when the runtime is shutting down.
    bool spawn(std::function<void()> task) { return workers_.submit(std::move(task)); }

    // Runs `work` on the blocking pool and waits for its result. The error is the text of
    // what the task threw (a command turns it into "Task join error: {}"), or
    // TASK_CANCELLED_TEXT when the runtime dropped it unrun.
    template <class F>
    auto run_blocking(F&& work) -> Expected<std::invoke_result_t<F&>, std::string> {
        using R = std::invoke_result_t<F&>;
        auto promise = std::make_shared<std::promise<R>>();
        auto result = promise->get_future();
        const bool queued =
            blocking_.submit([promise, work = std::forward<F>(work)]() mutable { fulfil(*promise, work); });
        if (!queued) return unexpected(std::string(TASK_CANCELLED_TEXT));
        try {
            return take_result(result);
        } catch (const std::future_error& e) {
            if (e.code() == std::future_errc::broken_promise) return unexpected(std::string(TASK_CANCELLED_TEXT));
            return unexpected(task_failure_text(std::current_exception()));
        } catch (...) {
            return unexpected(task_failure_text(std::current_exception()));
        }
    }

private:
    // The blocking pool goes last: workers may be waiting on it while they end.
    ThreadPool blocking_;
    ThreadPool workers_;
};

}  // namespace dw
