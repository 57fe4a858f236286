// The short message Sync Now shows when the catalog fetch failed, naming the API host.
#pragma once

#include <string>
#include <string_view>

#include "desktop/server/sync_error.hpp"

namespace dw {

// "can't reach {host}", "{host} timed out", "{host} sent an unreadable catalog",
// "network error reaching {host}", "{host} returned HTTP {status}", or the error's own
// display text for the other kinds.
std::string catalog_error_text(const SyncError& error, std::string_view host);

}  // namespace dw
