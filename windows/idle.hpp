// Seconds since the user's last keyboard or mouse input.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace dw {

// A shared, thread-safe callable: the seconds since the last input, or nothing when they
// cannot be read. Copies share one callable; an empty source reads nothing.
class IdleSource {
public:
    using Function = std::function<std::optional<double>()>;

    IdleSource() = default;
    explicit IdleSource(Function f) : function_(std::make_shared<const Function>(std::move(f))) {}

    std::optional<double> operator()() const { return function_ && *function_ ? (*function_)() : std::nullopt; }

private:
    std::shared_ptr<const Function> function_;
};

// The system's idle time through `idle_seconds`.
IdleSource make_idle_source();

// GetLastInputInfo against GetTickCount in 32-bit arithmetic, so a tick-count wrap between
// the two readings still gives the small difference; millisecond resolution.
std::optional<double> idle_seconds();

}  // namespace dw
