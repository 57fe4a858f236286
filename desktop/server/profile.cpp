#include "desktop/server/profile.hpp"

#include <fmt/format.h>

#include <array>

#include "core/json_record.hpp"
#include "core/json_write.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"
#include "desktop/server/session.hpp"

namespace dw {

namespace {

using json::JsonError;
using json::Value;
using Err = std::optional<JsonError>;

constexpr std::array<std::string_view, 4> kMeFields{"handle", "wall_rest_opt_in", "streak", "latest_fall"};
constexpr std::array<std::string_view, 1> kStreakFields{"current_days"};
constexpr std::array<std::string_view, 2> kFallFields{"id", "occurred_at"};
constexpr std::array<std::string_view, 1> kSettingsFields{"wall_rest_opt_in"};

Expected<MeStreakInfo, JsonError> read_streak(const Value& v) {
    MeStreakInfo out;
    auto err = json::read_record(v, {"struct MeStreakInfo", kStreakFields, 0, 0},
                                 [&](std::size_t, const Value& f) { return json::assign(out.current_days, json::read_u32(f)); });
    if (err) return unexpected(std::move(*err));
    return out;
}

Expected<std::optional<LatestFall>, JsonError> read_latest_fall(const Value& v) {
    if (v.is_null()) return std::optional<LatestFall>{};
    LatestFall out;
    auto err = json::read_record(v, {"struct LatestFall", kFallFields, 2, 2}, [&](std::size_t i, const Value& f) {
        return json::assign(i == 0 ? out.id : out.occurred_at, json::read_string(f));
    });
    if (err) return unexpected(std::move(*err));
    return std::optional<LatestFall>{std::move(out)};
}

// The transport's own text of a failed send.
std::string transport_text(const SyncError& error) {
    if (const auto* http = error.get_if<SyncError::Http>()) return http->message;
    return fmt_sync_error(error);
}

std::string opt_in_status_error(std::uint16_t status) {
    return fmt::format("Failed to save Dazu ra Zivo setting (HTTP {})", status);
}

}  // namespace

Expected<MeInfo, JsonError> read_me_info(const Value& v) {
    MeInfo out;
    auto err = json::read_record(v, {"struct MeInfo", kMeFields, 0, 0}, [&](std::size_t i, const Value& f) -> Err {
        switch (i) {
            case 0: return json::assign(out.handle, json::read_optional_string(f));
            case 1: return json::assign(out.wall_rest_opt_in, json::read_bool(f));
            case 2: return json::assign(out.streak, read_streak(f));
            default: return json::assign(out.latest_fall, read_latest_fall(f));
        }
    });
    if (err) return unexpected(std::move(*err));
    return out;
}

Expected<MeInfo, SyncError> fetch_me(HttpClient& client, std::string_view base_url, std::string_view session_jwt) {
    auto request = api_request(HttpMethod::Get, base_url, "/v1/me");
    with_bearer(request, session_jwt);
    return request_record(client, request, read_me_info);
}

bool apply_profile(SessionCreds& session, const MeInfo& me) {
    std::optional<std::string> fall_id;
    if (me.latest_fall) fall_id = me.latest_fall->id;
    const bool changed = session.handle != me.handle || session.wall_rest_opt_in != me.wall_rest_opt_in ||
                         session.streak_current_days != me.streak.current_days || session.last_fall_id != fall_id;
    session.handle = me.handle;
    session.wall_rest_opt_in = me.wall_rest_opt_in;
    session.streak_current_days = me.streak.current_days;
    session.last_fall_id = std::move(fall_id);
    return changed;
}

std::string serialize_wall_settings_update(const WallSettingsUpdate& update) {
    auto optional_bool = [](const std::optional<bool>& b) { return b ? json::Ordered(*b) : json::Ordered(); };
    json::Ordered body = json::Ordered::object();
    body["wall_rest_opt_in"] = optional_bool(update.wall_rest_opt_in);
    body["wall_blotter_opt_in"] = optional_bool(update.wall_blotter_opt_in);
    return json::dump_compact(body);
}

Expected<SettingsResponse, JsonError> read_settings_response(const Value& v) {
    SettingsResponse out;
    auto err = json::read_record(v, {"struct SettingsResponse", kSettingsFields, 0, 0},
                                 [&](std::size_t, const Value& f) { return json::assign(out.wall_rest_opt_in, json::read_bool(f)); });
    if (err) return unexpected(std::move(*err));
    return out;
}

Expected<void, std::string> save_wall_rest_opt_in(const std::filesystem::path& data_dir, bool opt_in) {
    const auto path = data_dir / CREDENTIALS_FILE;
    auto session = load_session_creds(path);
    if (!session) return unexpected(std::string("Not signed in"));
    // A local fault: the sealed text is never sent as a token.
    if (session->unseal_error) return unexpected(*session->unseal_error);

    HttpClient client = default_client();
    const std::string body = serialize_wall_settings_update({opt_in, std::nullopt});
    auto patch = [&](const std::string& token) {
        auto request = api_request(HttpMethod::Patch, session->base_url, "/v1/me/settings");
        with_bearer(request, token);
        with_json_body(request, body);
        return client.send(request);
    };

    std::string token = session->session_jwt;
    auto reply = patch(token);
    if (!reply) return unexpected("Failed to reach server: " + transport_text(reply.error()));
    if (reply->status == 401) {
        if (session->refresh_token.empty()) return unexpected(opt_in_status_error(401));
        HttpClient api = api_client();
        auto renewed = refresh_session(api, session->base_url, session->refresh_token);
        if (!renewed) return unexpected(std::string("Session expired -- sign in again on the website."));
        token = std::move(*renewed);
        reply = patch(token);
        if (!reply) return unexpected("Failed to reach server: " + transport_text(reply.error()));
    }
    if (!is_success(*reply)) return unexpected(opt_in_status_error(reply->status));

    auto settings = decode_reply(*reply, read_settings_response);
    if (!settings) return unexpected("Failed to parse response: " + transport_text(settings.error()));

    // The server's answer is what holds, not the value asked for.
    SessionCreds updated = *session;
    updated.session_jwt = std::move(token);
    updated.wall_rest_opt_in = settings->wall_rest_opt_in;
    if (auto saved = replace_session_creds(path, *session, updated); !saved)
        return unexpected("Failed to save session: " + saved.error());
    return {};
}

Expected<void, std::string> save_wall_rest_opt_in_task(std::filesystem::path data_dir, bool opt_in) {
    return save_wall_rest_opt_in(data_dir, opt_in);
}

ProfilePass refresh_profile(HttpClient& client, const std::filesystem::path& credentials_path) {
    ProfilePass out;
    auto session = load_session_creds(credentials_path);
    if (!session) return out;
    if (session->unseal_error) {
        out.outcome = ProfilePassOutcome::Skipped;
        return out;
    }

    auto call = [&](const std::string& token) { return fetch_me(client, session->base_url, token); };
    auto fetched = call_with_session_renewal(client, session->base_url, session->session_jwt, session->refresh_token,
                                             call);
    if (fetched.result) {
        SessionCreds updated = *session;
        bool save = apply_profile(updated, *fetched.result);
        if (fetched.renewal == RenewalOutcome::Renewed) {
            updated.session_jwt = fetched.session_jwt;
            save = true;
            out.renewed = true;
        }
        if (save) {
            auto saved = replace_session_creds(credentials_path, *session, updated);
            if (!saved && (saved.error() == kSessionChanged || saved.error() == kNoStoredSession)) {
                out.outcome = ProfilePassOutcome::Skipped;
                return out;
            }
        }
        out.outcome = save ? ProfilePassOutcome::Saved : ProfilePassOutcome::Unchanged;
        out.profile = std::move(*fetched.result);
        return out;
    }

    out.error = fetched.result.error();
    out.outcome = ProfilePassOutcome::Skipped;
    switch (fetched.renewal) {
        case RenewalOutcome::NotNeeded:
            break;
        case RenewalOutcome::NoRefreshToken:
            out.outcome = ProfilePassOutcome::Unlinked;
            break;
        case RenewalOutcome::RefreshFailed:
            // Only a refused refresh unlinks; an unreachable server is tried again later.
            out.error = fetched.refresh_error;
            if (fetched.refresh_error && fetched.refresh_error->is_status(401)) out.outcome = ProfilePassOutcome::Unlinked;
            break;
        case RenewalOutcome::Renewed:
            if (fetched.result.error().is_status(401)) out.outcome = ProfilePassOutcome::Unlinked;
            break;
    }
    return out;
}

}  // namespace dw
