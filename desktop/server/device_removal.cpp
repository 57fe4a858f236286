#include "desktop/server/device_removal.hpp"

#include <variant>

#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"
#include "desktop/server/session.hpp"

namespace dw {

Expected<void, SyncError> revoke_device(HttpClient& client, const DeviceRemoval& removal) {
    // The id goes into the path escaped, so it names exactly one device.
    const std::string path = "/v1/me/devices/" + encode_path_segment(removal.device_id);
    // The renewal helper needs a value type; the reply carries nothing.
    auto call = [&](const std::string& token) -> Expected<std::monostate, SyncError> {
        auto request = api_request(HttpMethod::Delete, removal.base_url, path);
        with_bearer(request, token);
        auto reply = client.send(request);
        if (!reply) return unexpected(std::move(reply).error());
        if (is_success(*reply) || reply->status == 404) return std::monostate{};
        return unexpected(status_error(*reply));
    };
    const auto unauthorized = [] { return Expected<void, SyncError>(unexpected(SyncError(SyncError::Unauthorized{}))); };
    auto out = call_with_session_renewal(client, removal.base_url, removal.session_jwt, removal.refresh_token, call);
    if (out.renewal == RenewalOutcome::NoRefreshToken || out.renewal == RenewalOutcome::RefreshFailed)
        return unauthorized();
    if (out.result) return {};
    if (out.renewal == RenewalOutcome::Renewed && out.result.error().is_status(401)) return unauthorized();
    return unexpected(std::move(out.result).error());
}

Expected<DeviceRemoval, std::string> device_removal_for(const StoredAllCreds& creds) {
    if (!creds.session || !creds.device) return unexpected(std::string("not linked"));
    if (creds.session->unseal_error) return unexpected(*creds.session->unseal_error);
    return DeviceRemoval{creds.device->base_url, creds.session->session_jwt, creds.session->refresh_token,
                         creds.device->device_id};
}

Expected<void, SyncError> revoke_device_task(DeviceRemoval removal) {
    HttpClient client = api_client();
    return revoke_device(client, removal);
}

}  // namespace dw
