// Platform clock readings through the Win32 clock calls.
#include "windows/platform_clock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "windows/filetime.hpp"
#include "windows/system_function.hpp"
#include "windows/time_zone.hpp"
#include "winapi/windows.hpp"

namespace dw {

PlatformClock::PlatformClock()
    : query_interrupt_time_(system_function<QueryInterruptTimeFn>("kernelbase.dll", "QueryInterruptTime")) {}

Instant PlatformClock::now_utc() const {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t value = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (auto t = instant_from_filetime(value)) return *t;
    // Outside 1678 to 2262: the nearest representable instant.
    return value < kFiletimeUnixEpoch ? Instant::min() : Instant::max();
}

std::string PlatformClock::local_month_key() const {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return fmt::format("{:04}-{:02}", st.wYear, st.wMonth);
}

std::uint64_t PlatformClock::interrupt_time() const {
    ULONGLONG units = 0;
    if (query_interrupt_time_) {
        query_interrupt_time_(&units);
        return units;
    }
    // The tick count includes the time asleep; the larger of the two is the awake time
    // plus the time asleep, and never goes back, as both never do.
    const ULONGLONG awake = unbiased_interrupt_time();
    const ULONGLONG ticks = GetTickCount64();
    constexpr ULONGLONG kUnitsPerMs = 10000;
    const ULONGLONG total = ticks > ~ULONGLONG{0} / kUnitsPerMs ? ~ULONGLONG{0} : ticks * kUnitsPerMs;
    return std::max(awake, total);
}

std::uint64_t PlatformClock::unbiased_interrupt_time() const {
    ULONGLONG units = 0;
    QueryUnbiasedInterruptTime(&units);
    return units;
}

std::uint64_t PlatformClock::interrupt_time_nanos() const { return saturating_nanos_from_100ns(interrupt_time()); }

std::uint64_t PlatformClock::unbiased_interrupt_time_nanos() const {
    return saturating_nanos_from_100ns(unbiased_interrupt_time());
}

Nanos PlatformClock::monotonic_now() const {
    const std::uint64_t ns = interrupt_time_nanos();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Nanos::rep>::max());
    return Nanos(static_cast<Nanos::rep>(ns > kMax ? kMax : ns));
}

PlatformClock::LocalTime PlatformClock::local_now() const {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const date::year_month_day ymd{date::year(st.wYear), date::month(st.wMonth), date::day(st.wDay)};
    return LocalTime(date::local_days(ymd).time_since_epoch()) + std::chrono::hours(st.wHour) +
           std::chrono::minutes(st.wMinute) + std::chrono::seconds(st.wSecond) +
           std::chrono::milliseconds(st.wMilliseconds);
}

std::string PlatformClock::local_date() const { return date::format("%Y-%m-%d", date::floor<date::days>(local_now())); }

std::string PlatformClock::local_time_of_day() const {
    return date::format("%H:%M", date::floor<std::chrono::minutes>(local_now()));
}

const date::time_zone* PlatformClock::local_zone() const { return local_tz(); }

}  // namespace dw
