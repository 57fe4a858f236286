// Start-up builds the application context on a thread of its own with an 8 MiB stack
// and waits for it; the finished context moves to the starting thread and is never
// changed afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/expected.hpp"
#include "ui/native/app_context.hpp"

namespace dw::ui {

inline constexpr std::size_t kContextBuilderStackBytes = 8 * 1024 * 1024;

struct ContextBuildError {
    enum class Kind { thread_not_created, build_failed };
    Kind kind;
    std::string message;  // one line
};

using ContextBuilder = std::function<AppContext(const PageAssets&)>;

// Runs `builder` on `context_builder_thread` and returns what it built. No exception
// leaves the builder thread: one thrown there becomes a build_failed error.
Expected<std::unique_ptr<const AppContext>, ContextBuildError> build_context_on_builder_thread(
    const PageAssets& pages, const ContextBuilder& builder = build_app_context);

// For the program's entry: the context, or the process ends with the error's line on
// standard error and exit code 101.
std::unique_ptr<const AppContext> app_context_or_exit(const PageAssets& pages,
                                                     const ContextBuilder& builder = build_app_context);

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it; the error is
// the system's error number when the thread cannot be created.
Expected<bool, int> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace dw::ui
