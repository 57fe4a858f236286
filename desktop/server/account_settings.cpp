#include "desktop/server/account_settings.hpp"

#include "core/json_write.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"

namespace dw {

namespace {

constexpr std::string_view kPath = "/v1/me/account-settings";

// The reply of a 409: the state under `current`; anything else there reads as null.
Expected<PushOutcome, SyncError> read_conflict(const HttpReply& reply) {
    auto body = reply_json(reply);
    if (!body) return unexpected(std::move(body).error());
    static const json::Value null_value;
    const json::Value* current = body->is_object() ? body->find("current") : nullptr;
    auto state = read_account_settings_state(current ? *current : null_value);
    if (!state) return unexpected(SyncError{SyncError::Json{state.error().to_string()}});
    return PushOutcome{PushOutcome::Conflict{std::move(*state)}};
}

// The reply of a 423: the lock's end when it is a date-time text, none otherwise.
Expected<PushOutcome, SyncError> read_locked(const HttpReply& reply) {
    auto body = reply_json(reply);
    if (!body) return unexpected(std::move(body).error());
    std::optional<Instant> until;
    if (const json::Value* v = body->is_object() ? body->find("locked_until") : nullptr; v && v->is_string())
        if (auto t = parse_rfc3339(v->text)) until = *t;
    return PushOutcome{PushOutcome::Locked{until}};
}

}  // namespace

std::string serialize_account_settings_request(const AccountSettingsRequest& request) {
    json::Ordered body = json::Ordered::object();
    body["base_version"] = request.base_version;
    body["settings"] = account_settings_json(request.settings);
    if (request.device_id) body["device_id"] = *request.device_id;
    return json::dump_compact(body);
}

std::string account_settings_fetch_path(std::string_view zone) {
    return std::string(kPath) + "?tz=" + form_urlencode(zone);
}

Expected<AccountSettingsState, SyncError> fetch_account_settings(HttpClient& client, std::string_view base_url,
                                                                 std::string_view session_jwt, std::string_view zone) {
    auto request = api_request(HttpMethod::Get, base_url, account_settings_fetch_path(zone));
    with_bearer(request, session_jwt);
    return request_record(client, request, read_account_settings_state);
}

Expected<PushOutcome, SyncError> push_account_settings(HttpClient& client, std::string_view base_url,
                                                       std::string_view session_jwt, std::int64_t base_version,
                                                       const AccountSettingsPayload& settings,
                                                       std::optional<std::string_view> device_id) {
    AccountSettingsRequest body{base_version, settings, std::nullopt};
    if (device_id) body.device_id = std::string(*device_id);
    auto request = api_request(HttpMethod::Put, base_url, kPath);
    with_bearer(request, session_jwt);
    with_json_body(request, serialize_account_settings_request(body));

    auto reply = client.send(request);
    if (!reply) return unexpected(std::move(reply).error());
    if (is_success(*reply)) {
        auto state = decode_reply(*reply, read_account_settings_state);
        if (!state) return unexpected(std::move(state).error());
        return PushOutcome{PushOutcome::Accepted{std::move(*state)}};
    }
    if (reply->status == 409) return read_conflict(*reply);
    if (reply->status == 423) return read_locked(*reply);
    return unexpected(status_error(*reply));
}

}  // namespace dw
