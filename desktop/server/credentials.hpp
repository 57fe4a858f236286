// credentials.json: what links this computer to the user's account.
//
// The file holds an optional session part and an optional device part; the computer is
// linked when both are there. Every read and write goes through the operations below.
// Writes replace the file atomically, create it readable by its owner only, and are
// serialised by one lock for the whole process, so read-modify-write cycles of different
// threads never interleave. Tokens are kept protected for the current user on disk and in
// the clear in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace dw {

inline constexpr const char* CREDENTIALS_FILE = "credentials.json";

// The device part.
struct StoredCredentials {
    std::string device_id;
    std::string device_token;
    std::string base_url;
    // Not in the file: set on loading when the stored token cannot be unsealed here (a
    // local fault, such as an unusable key file), with what is wrong and how to fix it.
    // The token then holds the stored text, which is never sent and is saved as it was.
    std::optional<std::string> unseal_error{};
    bool operator==(const StoredCredentials&) const = default;
};

// The session part, with a local copy of a few profile facts.
struct SessionCreds {
    std::string session_jwt;
    std::string refresh_token;  // may be empty: the session cannot be renewed then
    std::string base_url;
    std::optional<std::string> handle;
    bool wall_rest_opt_in = false;
    std::uint32_t streak_current_days = 0;
    std::optional<std::string> last_fall_id;
    // As in the device part, for its two tokens.
    std::optional<std::string> unseal_error{};
    bool operator==(const SessionCreds&) const = default;
};

struct StoredAllCreds {
    std::optional<SessionCreds> session;
    std::optional<StoredCredentials> device;
    bool operator==(const StoredAllCreds&) const = default;
};

// The file's text form, tokens exactly as they stand in the text (no protection step):
// the strict reader (object or positional array forms, unknown keys skipped, duplicates,
// wrong types and missing required fields rejected) and the two-space pretty writer.
Expected<StoredAllCreds, json::JsonError> parse_all_creds(std::string_view text);
std::string serialize_all_creds(const StoredAllCreds& record);

// The whole record, tokens unprotected; nothing when the file is missing, unreadable or
// malformed (the reason is not kept).
std::optional<StoredAllCreds> load_all_creds(const std::filesystem::path& path);

// What a read found: the record as load_all_creds gives it and, for a file that exists
// but cannot be read or parsed, why (the link is there but unknown: never "not linked").
struct CredentialsRead {
    std::optional<StoredAllCreds> record;
    std::optional<std::string> unreadable;
};
CredentialsRead read_all_creds(const std::filesystem::path& path);

// Writes the whole record with its tokens protected; creates missing folders.
// Errors: "Failed to create credentials dir: {}", "Failed to save credentials: {}".
Expected<void, std::string> save_all_creds(const std::filesystem::path& path, const StoredAllCreds& record);

// The session part of load_all_creds.
std::optional<SessionCreds> load_session_creds(const std::filesystem::path& path);

// Replaces the stored session part and keeps the device part exactly as read. A file that
// is gone, unreadable or without a session part is left alone, so a renewal racing a
// sign-out never links the computer again: that fails with kNoStoredSession. Other
// errors are those of save_all_creds.
Expected<void, std::string> save_session_creds(const std::filesystem::path& path, const SessionCreds& session);
inline constexpr const char* kNoStoredSession = "Failed to save credentials: no stored session (signed out)";

// save_session_creds for a caller that read the session `from`, renewed or refreshed it,
// and now stores `to`: written only while the stored session is still `from` (the same
// tokens of the same server), compared under the credentials lock. A sign-out, and a new
// pairing after it, make the stored session another; the result is then dropped with
// kSessionChanged, so that one account's renewed tokens never join another's device.
Expected<void, std::string> replace_session_creds(const std::filesystem::path& path, const SessionCreds& from,
                                                  const SessionCreds& to);
inline constexpr const char* kSessionChanged =
    "Failed to save credentials: the stored session is no longer the one renewed (signed out meanwhile)";

// Removes the file; a missing file is success. "Failed to delete credentials: {}".
Expected<void, std::string> delete_credentials(const std::filesystem::path& path);

// Loads the record, lets `change` edit it and saves it, all under the credentials lock;
// creates the file when it is missing. A file that exists but cannot be read or parsed is
// first renamed to "credentials.json.unreadable-{n}" (one line on standard error), never
// written over; `change` then starts from a record with no parts. For the pairing, which
// writes both parts, and callers that rewrite more than the session part. `change` must
// not call the other operations of this file that write.
Expected<void, std::string> update_all_creds(const std::filesystem::path& path,
                                             const std::function<void(StoredAllCreds&)>& change);

}  // namespace dw
