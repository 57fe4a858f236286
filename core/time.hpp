// UTC instants and their RFC 3339 text forms.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

using Nanos = std::chrono::nanoseconds;
// Nanoseconds since 1970 in UTC; representable years are about 1678 to 2262, and text
// outside that range is an error when read.
using Instant = std::chrono::sys_time<Nanos>;

// "2026-12-16T02:05:45.123Z": the fewest of 0, 3, 6 or 9 fraction digits that hold the value.
std::string format_rfc3339_z(Instant t);
// The same with "+00:00" in place of "Z".
std::string format_rfc3339_offset(Instant t);
// Whole seconds, "Z" (the fraction is dropped toward the past).
std::string format_rfc3339_whole_z(Instant t);

// Reads an RFC 3339 instant with any offset ("Z", "z", "+hh:mm", "-hh:mm"), "T", "t" or a
// space between date and time, and any number of fraction digits (beyond nine are cut).
Expected<Instant, std::string> parse_rfc3339(std::string_view text);

// Seconds and nanoseconds as stored in JSON ([seconds, nanoseconds]): floor form, so the
// nanosecond part is always in 0..999999999.
struct SecondsNanos {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
};
SecondsNanos to_seconds_nanos(Nanos d);
// Fails when the value does not fit in nanoseconds held in 64 bits.
Expected<Nanos, std::string> from_seconds_nanos(std::int64_t seconds, std::uint32_t nanos);

// Whole seconds of a duration, truncated toward zero.
inline std::int64_t whole_seconds(Nanos d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Checked instant arithmetic: false when the result would leave the representable range.
bool add_checked(Instant t, Nanos d, Instant& out);

// A step planned `ahead` before `due_at` is due at that instant, and at once when the wall
// clock was set back behind the moment it was planned (rather than when it has caught up).
bool due_or_set_back(Instant due_at, Nanos ahead, Instant now);

}  // namespace dw
