#include "desktop/server/upload_retry.hpp"

#include <thread>

namespace dw {

void BackoffEnv::pause(std::chrono::milliseconds d) const {
    if (sleep) sleep(d);
    else std::this_thread::sleep_for(d);
}

Instant BackoffEnv::now() const {
    if (wall_now) return wall_now();
    return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now());
}

std::chrono::milliseconds backoff_jitter(std::chrono::milliseconds backoff, Instant wall_now) {
    const auto since_epoch = wall_now.time_since_epoch().count();
    const std::uint64_t n = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch % 1'000'000'000);
    const std::uint64_t modulus = static_cast<std::uint64_t>(backoff.count()) / 2 + 1;
    return std::chrono::milliseconds(static_cast<std::int64_t>(n % modulus));
}

bool is_retryable(const SyncError& error) {
    if (error.is<SyncError::Http>()) return true;
    const auto* server = error.get_if<SyncError::Server>();
    return server && (server->status == 429 || (server->status >= 500 && server->status <= 599));
}

}  // namespace dw
