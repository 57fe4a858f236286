#include "core/signed_duration.hpp"

#include <limits>

namespace dw {

namespace {

using Wide = __int128;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr Wide kMaxNanos = Wide(std::numeric_limits<std::int64_t>::max()) * 1'000'000;

Wide to_wide(SignedDuration d) { return Wide(d.seconds) * kNanosPerSecond + d.nanos; }

Wide span(Instant from, Instant to) {
    return Wide(to.time_since_epoch().count()) - Wide(from.time_since_epoch().count());
}

// Caller guarantees |n| <= kMaxNanos.
SignedDuration from_wide(Wide n) {
    Wide s = n / kNanosPerSecond;
    Wide r = n % kNanosPerSecond;
    if (r < 0) {
        r += kNanosPerSecond;
        s -= 1;
    }
    return {static_cast<std::int64_t>(s), static_cast<std::uint32_t>(r)};
}

std::int64_t truncated_seconds(Wide n) { return static_cast<std::int64_t>(n / kNanosPerSecond); }

}  // namespace

Expected<SignedDuration, std::string> SignedDuration::from_parts(std::int64_t seconds, std::int64_t nanos) {
    if (nanos < 0 || nanos >= kNanosPerSecond) return unexpected(std::string("duration out of range"));
    Wide total = Wide(seconds) * kNanosPerSecond + nanos;
    if (total > kMaxNanos || total < -kMaxNanos) return unexpected(std::string("duration out of range"));
    return SignedDuration{seconds, static_cast<std::uint32_t>(nanos)};
}

SignedDuration SignedDuration::from_nanos(Nanos d) { return from_wide(Wide(d.count())); }
SignedDuration SignedDuration::max() { return from_wide(kMaxNanos); }
SignedDuration SignedDuration::min() { return from_wide(-kMaxNanos); }

std::int64_t SignedDuration::whole_seconds() const { return truncated_seconds(to_wide(*this)); }

SignedDuration plus_elapsed(SignedDuration base, Instant from, Instant to) {
    Wide total = to_wide(base) + span(from, to);
    if (total > kMaxNanos) total = kMaxNanos;
    if (total < -kMaxNanos) total = -kMaxNanos;
    return from_wide(total);
}

std::int64_t whole_seconds_plus_elapsed(SignedDuration base, Instant from, Instant to) {
    return truncated_seconds(to_wide(base) + span(from, to));
}

std::int64_t whole_seconds_between(Instant from, Instant to) { return truncated_seconds(span(from, to)); }

}  // namespace dw
