// The reports window's first read, begun as the window opens. Its page asks for the same
// days once its web process has started and its scripts have run, a few hundred
// milliseconds later, and then finds the read done or under way instead of beginning it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/runtime.hpp"

namespace dw {

// The days the reports page asks for as it loads.
inline constexpr std::uint32_t kReportsPageDays = 120;

class ReportsPrefetch {
public:
    using Clock = std::chrono::steady_clock;
    using Read = std::function<CommandResult()>;
    // A read kept longer than this is not handed out: the page would show older nights
    // than it asked for.
    static constexpr std::chrono::seconds kFresh{10};

    ReportsPrefetch() = default;
    ReportsPrefetch(const ReportsPrefetch&) = delete;
    ReportsPrefetch& operator=(const ReportsPrefetch&) = delete;

    // Keeps `read` of `days`, begun at `now`, in place of any kept before, and starts it on
    // a worker of `runtime`; a take() that comes before the worker runs it itself.
    void begin(Runtime& runtime, std::uint32_t days, Read read, Clock::time_point now);
    // The kept read's reply for `days`, given up, and waited for while it runs. Nothing (the
    // caller then reads itself) when none is kept, it is of other days or no longer fresh,
    // or it failed: what made it fail may have gone by now.
    std::optional<std::string> take(std::uint32_t days, Clock::time_point now);

private:
    struct Kept;
    std::mutex mutex_;
    std::shared_ptr<Kept> kept_;
};

}  // namespace dw
