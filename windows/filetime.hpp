// Windows time units: FILETIME instants and 100-nanosecond durations.
#pragma once

#include <cstdint>
#include <optional>

#include "core/time.hpp"

namespace dw {

// 1970-01-01 in FILETIME units (100 ns since 1601-01-01).
inline constexpr std::uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

// The instant of a FILETIME value; nothing outside the instant range (before 1678 or
// after 2262).
std::optional<Instant> instant_from_filetime(std::uint64_t filetime);

// 100 ns units in nanoseconds, the largest 64-bit value when the product overflows.
std::uint64_t saturating_nanos_from_100ns(std::uint64_t units);

}  // namespace dw
