// The driver's clock on the platform: UTC from GetSystemTimePreciseAsFileTime, the two
// interrupt clocks, the system's local time and zone, and a monotonic clock for deadlines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <date/tz.h>

#include "core/clock.hpp"
#include "core/time.hpp"
#include "winapi/windows.hpp"

namespace dw {

class PlatformClock final : public Clock {
public:
    using LocalTime = date::local_time<std::chrono::milliseconds>;

    PlatformClock();

    Instant now_utc() const override;
    // "YYYY-MM" of the operating system's local time.
    std::string local_month_key() const override;

    // QueryInterruptTime: 100 ns units since boot, sleep included. Where the system lacks
    // it (Wine; it is looked up when the clock is made): QueryUnbiasedInterruptTime plus
    // the time asleep as the tick count shows it, so after a sleep it moves in the tick
    // count's steps (about 16 ms) rather than in 100 ns units.
    std::uint64_t interrupt_time() const;
    // QueryUnbiasedInterruptTime: 100 ns units since boot, awake time only.
    std::uint64_t unbiased_interrupt_time() const;
    // The two above in nanoseconds, saturating at the largest 64-bit value.
    std::uint64_t interrupt_time_nanos() const;
    std::uint64_t unbiased_interrupt_time_nanos() const;

    // For deadlines and intervals: never goes back, counts sleep, unaffected by changes
    // of the wall clock.
    Nanos monotonic_now() const;

    // The operating system's local time (GetLocalTime) and its parts.
    LocalTime local_now() const;
    // "%Y-%m-%d" and "%H:%M" of local_now.
    std::string local_date() const;
    std::string local_time_of_day() const;

    // The system's IANA zone (local_tz).
    const date::time_zone* local_zone() const;

private:
    using QueryInterruptTimeFn = void(WINAPI*)(PULONGLONG);
    QueryInterruptTimeFn query_interrupt_time_;
};

// The local clock's offset from UTC, to the minute, from a reading of each taken together.
inline Nanos local_offset(PlatformClock::LocalTime local, Instant utc) {
    return std::chrono::round<std::chrono::minutes>(local.time_since_epoch() - utc.time_since_epoch());
}

}  // namespace dw
