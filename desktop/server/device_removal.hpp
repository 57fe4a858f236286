// Asking the server to forget this computer at sign-out (DELETE /v1/me/devices/{id}).
#pragma once

#include <string>

#include "core/expected.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

// Built by sign_out from credentials.json.
struct DeviceRemoval {
    std::string base_url;       // the device part's
    std::string session_jwt;    // the session part's
    std::string refresh_token;  // the session part's; empty: no renewal
    std::string device_id;      // the device part's
};

// The removal inputs of a linked record; "not linked" without both parts, and the
// part's unseal_error when the session's tokens cannot be unsealed (they are never sent).
Expected<DeviceRemoval, std::string> device_removal_for(const StoredAllCreds& creds);

// Success also when the server no longer knows the device (404). A 401 renews the
// session once with `client` and sends once more; a session that cannot be renewed, or a
// second 401, is SyncError::Unauthorized. At most three requests; the renewed token is
// not stored.
Expected<void, SyncError> revoke_device(HttpClient& client, const DeviceRemoval& removal);

// The blocking task of sign_out: revoke_device with its own API client.
Expected<void, SyncError> revoke_device_task(DeviceRemoval removal);

}  // namespace dw
