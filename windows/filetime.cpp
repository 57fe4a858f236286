// FILETIME conversions with range checks.
#include "windows/filetime.hpp"

#include <limits>

namespace dw {

std::optional<Instant> instant_from_filetime(std::uint64_t filetime) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 100);
    if (filetime >= kFiletimeUnixEpoch) {
        const std::uint64_t since = filetime - kFiletimeUnixEpoch;
        if (since > kMax) return std::nullopt;
        return Instant(Nanos(static_cast<std::int64_t>(since) * 100));
    }
    const std::uint64_t before = kFiletimeUnixEpoch - filetime;
    if (before > kMax) return std::nullopt;
    return Instant(Nanos(-static_cast<std::int64_t>(before) * 100));
}

std::uint64_t saturating_nanos_from_100ns(std::uint64_t units) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return units > kMax / 100 ? kMax : units * 100;
}

}  // namespace dw
