#include "desktop/server/sync_error.hpp"

namespace dw {

namespace {
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::string fmt_sync_error(const SyncError& error) {
    using E = SyncError;
    return std::visit(
        Overload{
            [](const E::Http& e) { return fmt::format("HTTP error: {}", e.message); },
            [](const E::Json& e) { return fmt::format("JSON error: {}", e.message); },
            [](const E::Database& e) { return fmt::format("Database error: {}", e.message); },
            [](const E::InvalidCredentials&) { return std::string("Invalid credentials"); },
            [](const E::Server& e) { return fmt::format("Server error (HTTP {}): {}", e.status, e.body); },
            [](const E::Unauthorized&) { return std::string("Authorization failed"); },
            [](const E::RetriesExhausted&) { return std::string("Sync failed after retries"); },
            [](const E::AckBehind& e) {
                return fmt::format("Server acked seq {} but batch ran through {}; queue is not draining", e.acked,
                                   e.batch_max);
            },
        },
        error.value);
}

SyncError missing_credentials_error() {
    return SyncError::Server{"approved pairing response missing credential fields", 200};
}

}  // namespace dw
