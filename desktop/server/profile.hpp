// The account's profile (GET /v1/me), the copy of its facts in the session part, and the
// Dazu ra Zivo opt-in (PATCH /v1/me/settings).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

struct MeStreakInfo {
    std::uint32_t current_days = 0;
    bool operator==(const MeStreakInfo&) const = default;
};

struct LatestFall {
    std::string id;
    std::string occurred_at;  // required in the reply, not used
    bool operator==(const LatestFall&) const = default;
};

// Every key optional, unknown keys ignored; `streak` may not be null.
struct MeInfo {
    std::optional<std::string> handle;
    bool wall_rest_opt_in = false;
    MeStreakInfo streak;
    std::optional<LatestFall> latest_fall;
    bool operator==(const MeInfo&) const = default;
};

Expected<MeInfo, json::JsonError> read_me_info(const json::Value& v);

// GET {base_url}/v1/me with the session token. A 401 is SyncError::Server like any other
// status: callers apply the renewal rule themselves.
Expected<MeInfo, SyncError> fetch_me(HttpClient& client, std::string_view base_url, std::string_view session_jwt);

// Copies handle, opt-in, current streak and latest fall id into the session part; true
// when one of them differed.
bool apply_profile(SessionCreds& session, const MeInfo& me);

// The body of PATCH /v1/me/settings, written with both keys in this order.
struct WallSettingsUpdate {
    std::optional<bool> wall_rest_opt_in;
    std::optional<bool> wall_blotter_opt_in;  // this program always sends null
};
std::string serialize_wall_settings_update(const WallSettingsUpdate& update);

// The reply of PATCH /v1/me/settings; `wall_rest_opt_in` false when missing, null refused.
struct SettingsResponse {
    bool wall_rest_opt_in = false;
};
Expected<SettingsResponse, json::JsonError> read_settings_response(const json::Value& v);

// Asks the server for the opt-in and stores the value it answers in the session part of
// `data_dir`/credentials.json. Renews an expired session once. Errors: "Not signed in",
// "Failed to reach server: {}", "Failed to save Dazu ra Zivo setting (HTTP {})",
// "Session expired -- sign in again on the website.", "Failed to parse response: {}",
// "Failed to save session: {}". Blocking (up to 30 s per request).
Expected<void, std::string> save_wall_rest_opt_in(const std::filesystem::path& data_dir, bool opt_in);

// The blocking task of the update_wall_rest_opt_in command.
Expected<void, std::string> save_wall_rest_opt_in_task(std::filesystem::path data_dir, bool opt_in);

// The driver's periodic profile pass over credentials.json at `credentials_path`.
enum class ProfilePassOutcome {
    NotSignedIn,  // no session part: nothing asked
    Unchanged,    // fetched; the stored facts were the same, nothing written
    Saved,        // fetched and saved (facts changed, or the session was renewed)
    Skipped,      // failed for another reason; try again next pass
    Unlinked,     // the server no longer accepts this session: the computer is unlinked
};
struct ProfilePass {
    ProfilePassOutcome outcome = ProfilePassOutcome::NotSignedIn;
    std::optional<MeInfo> profile;  // the fetched profile (its streak drives the milestones)
    std::optional<SyncError> error; // why it was skipped or unlinked
    bool renewed = false;           // the profile came with a renewed session token
};

// Fetches the profile with the stored session. On a 401 renews once: an empty refresh
// token, a refresh answered 401 or a retried fetch answered 401 is Unlinked, any other
// failure Skipped. After a renewal the profile is saved with the new token; otherwise only
// when a fact changed. A failed save is ignored, except when the stored session is no
// longer the one fetched with (a sign-out, or a new pairing, came meanwhile): the pass is
// then Skipped without its profile, which is another account's. A session whose tokens
// cannot be unsealed is Skipped without a request.
ProfilePass refresh_profile(HttpClient& client, const std::filesystem::path& credentials_path);

}  // namespace dw
