// Renewing the session token, and the rule for session-token calls answered 401: renew
// once, send once more.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

// Reply of POST /v1/auth/refresh; other keys are ignored.
struct RefreshTokenResponse {
    std::string session_jwt;
};
Expected<RefreshTokenResponse, json::JsonError> read_refresh_token_response(const json::Value& v);

// POST {base_url}/v1/auth/refresh with {"refresh_token": ...} and no Authorization header.
// Returns the new session token; the refresh token itself is not renewed.
Expected<std::string, SyncError> refresh_session(HttpClient& client, std::string_view base_url,
                                                 std::string_view refresh_token);

enum class RenewalOutcome {
    NotNeeded,       // the first request was not answered 401
    NoRefreshToken,  // answered 401, but the stored refresh token is empty: no refresh
    RefreshFailed,   // answered 401 and the refresh failed: no second request
    Renewed,         // answered 401, refreshed, and the request was sent once more
};

template <class T>
struct RenewedCall {
    Expected<T, SyncError> result;             // the outcome of the last request sent
    RenewalOutcome renewal = RenewalOutcome::NotNeeded;
    std::optional<SyncError> refresh_error;    // RefreshFailed: the refresh's own error
    std::string session_jwt;                   // the token the last request carried
};

// Runs `call(session_jwt)`, which returns Expected<T, SyncError>. When it fails with
// SyncError::Server 401 and `refresh_token` is not empty, renews the session once with
// `client` at `base_url`, hands the new token to `on_renewed` (callers that save it before
// the retry do so there) and runs `call` exactly once more with it. Never a second refresh.
template <class Call, class OnRenewed>
auto call_with_session_renewal(HttpClient& client, std::string_view base_url, std::string session_jwt,
                               std::string_view refresh_token, Call&& call, OnRenewed&& on_renewed)
    -> RenewedCall<typename std::invoke_result_t<Call&, const std::string&>::value_type> {
    using T = typename std::invoke_result_t<Call&, const std::string&>::value_type;
    RenewedCall<T> out{call(session_jwt), RenewalOutcome::NotNeeded, std::nullopt, session_jwt};
    if (out.result || !out.result.error().is_status(401)) return out;
    if (refresh_token.empty()) {
        out.renewal = RenewalOutcome::NoRefreshToken;
        return out;
    }
    auto renewed = refresh_session(client, base_url, refresh_token);
    if (!renewed) {
        out.renewal = RenewalOutcome::RefreshFailed;
        out.refresh_error = std::move(renewed).error();
        return out;
    }
    out.renewal = RenewalOutcome::Renewed;
    out.session_jwt = std::move(renewed).value();
    std::forward<OnRenewed>(on_renewed)(std::as_const(out.session_jwt));
    out.result = call(out.session_jwt);
    return out;
}

// The same without a hook between the refresh and the retry.
template <class Call>
auto call_with_session_renewal(HttpClient& client, std::string_view base_url, std::string session_jwt,
                               std::string_view refresh_token, Call&& call) {
    return call_with_session_renewal(client, base_url, std::move(session_jwt), refresh_token,
                                     std::forward<Call>(call), [](const std::string&) {});
}

}  // namespace dw
