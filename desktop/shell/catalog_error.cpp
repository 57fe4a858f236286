#include "desktop/shell/catalog_error.hpp"

#include <fmt/format.h>

namespace dw {

std::string catalog_error_text(const SyncError& error, std::string_view host) {
    if (const auto* http = error.get_if<SyncError::Http>()) {
        switch (http->kind) {
            case HttpFailureKind::Connect: return fmt::format("can't reach {}", host);
            case HttpFailureKind::Timeout: return fmt::format("{} timed out", host);
            case HttpFailureKind::Body: return fmt::format("{} sent an unreadable catalog", host);
            case HttpFailureKind::Other: break;
        }
        return fmt::format("network error reaching {}", host);
    }
    if (error.is<SyncError::Json>()) return fmt::format("{} sent an unreadable catalog", host);
    if (const auto* server = error.get_if<SyncError::Server>()) return fmt::format("{} returned HTTP {}", host, server->status);
    return fmt_sync_error(error);
}

}  // namespace dw
