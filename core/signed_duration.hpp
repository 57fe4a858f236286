// A signed duration of seconds and nanoseconds within plus or minus (2^63 - 1) ms, the
// range of the countdown time stored in grace_state.json. It is wider than `Nanos`, so
// the arithmetic below works in 128 bits and never overflows.
#pragma once

#include <cstdint>
#include <string>

#include "core/expected.hpp"
#include "core/time.hpp"

namespace dw {

struct SignedDuration {
    // Floor form: -1.5 s is {-2, 500'000'000}.
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;  // 0..999'999'999

    // Fails when `nanos` is outside 0..999'999'999 or the value is outside the range.
    static Expected<SignedDuration, std::string> from_parts(std::int64_t seconds, std::int64_t nanos);
    static SignedDuration from_nanos(Nanos d);
    static SignedDuration max();
    static SignedDuration min();

    // Whole seconds, truncated toward zero (-1.5 s gives -1).
    std::int64_t whole_seconds() const;

    bool operator==(const SignedDuration&) const = default;
};

// base + (to - from), held at the nearest end of the range if it would leave it.
SignedDuration plus_elapsed(SignedDuration base, Instant from, Instant to);

// Whole seconds of base + (to - from), truncated toward zero. Fits for any base within the
// range: that is at most about 9.2e15 s, and two instants are at most about 1.9e10 s apart.
std::int64_t whole_seconds_plus_elapsed(SignedDuration base, Instant from, Instant to);

// Whole seconds of to - from, truncated toward zero, without overflow.
std::int64_t whole_seconds_between(Instant from, Instant to);

}  // namespace dw
