// The peer's state in SQLite: accounts with their profile facts, devices, pairings,
// session and refresh tokens.
//
// Tokens are stored only as hashes; the raw values exist only in what the store hands
// back to its caller when it issues them. Every operation holds the store's lock, so the
// server's worker threads and in-process control calls can use it at the same time.
//
// Route groups that need tables of their own create them with ensure_schema and run their
// own statements inside with_db; the typed operations here are the ones several groups share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/time.hpp"
#include "testpeer/sqlite.hpp"

namespace dw::testpeer {

using AccountId = std::int64_t;

struct LatestFall {
    std::string id;
    std::string occurred_at;
    bool operator==(const LatestFall&) const = default;
};

// What GET /v1/me reports about an account.
struct Profile {
    std::optional<std::string> handle;
    bool wall_rest_opt_in = false;
    std::uint32_t streak_current_days = 0;
    std::optional<LatestFall> latest_fall;
    bool operator==(const Profile&) const = default;
};

struct SessionTokens {
    std::string session_jwt;
    std::string refresh_token;
};

struct DeviceInfo {
    std::string name;
    std::string platform = "windows";
    std::string app_version;
};

struct DeviceTokens {
    std::string device_id;
    std::string device_token;
};

struct DeviceRecord {
    std::string id;
    AccountId account_id = 0;
    DeviceInfo info;
    bool revoked = false;
};

struct PairingTicket {
    std::string code;
    std::string poll_token;
    std::string expires_at;  // RFC 3339, UTC
};

struct Pairing {
    std::string code;
    std::string status;  // "pending", "approved", "claimed" or "expired"
    std::optional<AccountId> account_id;
    DeviceInfo device;
    std::string expires_at;
};

// A device and session issued together, as an approved pairing hands them over.
struct LinkCredentials {
    DeviceTokens device;
    SessionTokens session;
};

class Store {
public:
    // ":memory:" or a database file.
    static Expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

    // Accounts and their profile facts.
    Expected<AccountId, std::string> create_account(const Profile& profile = {});
    Expected<bool, std::string> set_profile(AccountId account, const Profile& profile);  // false: no such account
    Expected<std::optional<Profile>, std::string> profile(AccountId account);

    // Tokens.
    Expected<SessionTokens, std::string> issue_session(AccountId account);
    Expected<DeviceTokens, std::string> issue_device(AccountId account, const DeviceInfo& info);
    // The account of a session token that exists and has not been expired.
    Expected<std::optional<AccountId>, std::string> account_for_session(std::string_view session_jwt);
    // A device token that exists and whose device has not been revoked.
    Expected<std::optional<DeviceRecord>, std::string> device_for_token(std::string_view device_token);
    Expected<std::optional<DeviceRecord>, std::string> device(std::string_view device_id);
    // Every device, revoked ones included, in the order they were issued.
    Expected<std::vector<DeviceRecord>, std::string> devices();
    // A new session token for a refresh token that exists and has not been revoked.
    Expected<std::optional<std::string>, std::string> refresh(std::string_view refresh_token);

    // Control operations; each says whether it found what it was asked to change.
    Expected<bool, std::string> expire_session(std::string_view session_jwt);
    Expected<bool, std::string> revoke_refresh_token(std::string_view refresh_token);
    Expected<bool, std::string> revoke_device(std::string_view device_id);

    // Pairings.
    Expected<PairingTicket, std::string> create_pairing(const DeviceInfo& device, std::int64_t ttl_seconds);
    Expected<std::optional<Pairing>, std::string> pairing_by_poll_token(std::string_view poll_token);
    Expected<std::optional<Pairing>, std::string> pairing(std::string_view code);
    Expected<bool, std::string> set_pairing_status(std::string_view code, std::string_view status);
    Expected<bool, std::string> approve_pairing(std::string_view code, AccountId account);
    // Issues the device and session of an approved pairing and marks it claimed, so the
    // credentials are handed over exactly once; none when it is not approved.
    Expected<std::optional<LinkCredentials>, std::string> claim_pairing(std::string_view code);

    // Tables of a route group: runs `sql` (CREATE TABLE IF NOT EXISTS ...).
    Expected<void, std::string> ensure_schema(std::string_view sql);
    // Runs `work` with the database under the store's lock. SqlError thrown inside comes
    // back as the error text.
    template <class F>
    auto with_db(F&& work) -> Expected<decltype(work(std::declval<Database&>())), std::string> {
        std::lock_guard lock(mutex_);
        try {
            if constexpr (std::is_void_v<decltype(work(db_))>) {
                work(db_);
                return {};
            } else {
                return work(db_);
            }
        } catch (const SqlError& e) {
            return unexpected(std::string(e.what()));
        }
    }

    // The peer's "now" for the rules that depend on it; set once, before the peer serves.
    void set_clock(std::function<Instant()> clock) { clock_ = std::move(clock); }
    Instant now() const {
        return clock_ ? clock_() : std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now());
    }

    struct Key {
    private:
        Key() = default;
        friend class Store;
    };
    Store(Key, const std::string& path);

private:
    std::function<Instant()> clock_;
    std::mutex mutex_;
    Database db_;
};

// The current time in the peer's RFC 3339 form, and that time plus some seconds.
std::string now_rfc3339(std::int64_t plus_seconds = 0);

}  // namespace dw::testpeer
