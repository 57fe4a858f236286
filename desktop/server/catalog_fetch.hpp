// The server's watched-apps catalog (GET /v1/watched-apps/catalog), reduced to this
// platform, with the embedded catalog standing in where the server cannot deliver one.
#pragma once

#include <string>
#include <string_view>

#include "core/catalog.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

// The reply as the server sends it: `version` required, `apps` optional (absent: none);
// in each app `name`, `bundle_id` and `category` required, `exe_id` optional or null.
// Unknown keys are skipped; a key given twice or a wrong type is an error.
Expected<Catalog, json::JsonError> read_catalog_reply(const json::Value& v);

// Fetches the catalog and returns its Windows view (the executable id in `bundle_id`).
// When the server lists applications but none for Windows, the embedded catalog is
// returned whole instead; an empty list gives an empty catalog with the server's version.
// A body that is not a catalog is SyncError::Http.
Expected<Catalog, SyncError> fetch_catalog(HttpClient& client, std::string_view base_url);

// For get_catalog: the fetched catalog, or the embedded one on any failure. Never fails.
// Each task builds its own client with `config` (the API client's limits by default).
Catalog fetch_catalog_task(std::string base_url, ClientConfig config = api_client_config());

// For sync_catalog_now: the fetched catalog or the failure, unchanged.
Expected<Catalog, SyncError> sync_catalog_task(std::string base_url, ClientConfig config = api_client_config());

}  // namespace dw
