#include "testpeer/store.hpp"

#include <chrono>

#include "core/time.hpp"
#include "testpeer/tokens.hpp"

namespace dw::testpeer {

namespace {

constexpr const char* kStoreSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    handle TEXT,
    wall_rest_opt_in INTEGER NOT NULL DEFAULT 0,
    streak_current_days INTEGER NOT NULL DEFAULT 0,
    latest_fall_id TEXT,
    latest_fall_occurred_at TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    token_hash TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    app_version TEXT NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    expired INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    revoked INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pairings (
    code TEXT PRIMARY KEY,
    poll_token_hash TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL,
    device_name TEXT NOT NULL,
    platform TEXT NOT NULL,
    app_version TEXT NOT NULL,
    account_id INTEGER REFERENCES accounts(id),
    expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL
);
)sql";

std::string insert_session(Database& db, AccountId account) {
    std::string token = random_token("dws_");
    db.prepare("INSERT INTO sessions (token_hash, account_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, token_hash(token))
        .bind(2, account)
        .bind(3, now_rfc3339())
        .run();
    return token;
}

SessionTokens insert_session_pair(Database& db, AccountId account) {
    SessionTokens out;
    out.session_jwt = insert_session(db, account);
    out.refresh_token = random_token("dwr_");
    db.prepare("INSERT INTO refresh_tokens (token_hash, account_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, token_hash(out.refresh_token))
        .bind(2, account)
        .bind(3, now_rfc3339())
        .run();
    return out;
}

DeviceTokens insert_device(Database& db, AccountId account, const DeviceInfo& info) {
    DeviceTokens out{random_id("dev_"), random_token("dwd_")};
    db.prepare(
          "INSERT INTO devices (id, account_id, token_hash, name, platform, app_version, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, out.device_id)
        .bind(2, account)
        .bind(3, token_hash(out.device_token))
        .bind(4, info.name)
        .bind(5, info.platform)
        .bind(6, info.app_version)
        .bind(7, now_rfc3339())
        .run();
    return out;
}

bool account_exists(Database& db, AccountId account) {
    auto st = db.prepare("SELECT 1 FROM accounts WHERE id = ?1");
    st.bind(1, account);
    return st.step();
}

constexpr const char* kDeviceColumns = "id, account_id, name, platform, app_version, revoked";

DeviceRecord read_device(const Statement& st) {
    return DeviceRecord{st.text(0), st.integer(1), DeviceInfo{st.text(2), st.text(3), st.text(4)}, st.integer(5) != 0};
}

constexpr const char* kPairingColumns = "code, status, account_id, device_name, platform, app_version, expires_at";

Pairing read_pairing(const Statement& st) {
    Pairing p;
    p.code = st.text(0);
    p.status = st.text(1);
    if (!st.is_null(2)) p.account_id = st.integer(2);
    p.device = DeviceInfo{st.text(3), st.text(4), st.text(5)};
    p.expires_at = st.text(6);
    return p;
}

}  // namespace

std::string now_rfc3339(std::int64_t plus_seconds) {
    auto now = std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now()) + std::chrono::seconds(plus_seconds);
    return format_rfc3339_z(now);
}

Store::Store(Key, const std::string& path) : db_(path) { db_.exec(kStoreSchema); }

Expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& path) {
    try {
        return std::make_unique<Store>(Key{}, path);
    } catch (const SqlError& e) {
        return unexpected(std::string(e.what()));
    }
}

Expected<void, std::string> Store::ensure_schema(std::string_view sql) {
    return with_db([&](Database& db) { db.exec(sql); });
}

Expected<AccountId, std::string> Store::create_account(const Profile& profile) {
    return with_db([&](Database& db) {
        db.prepare(
              "INSERT INTO accounts (handle, wall_rest_opt_in, streak_current_days, latest_fall_id, "
              "latest_fall_occurred_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, profile.handle)
            .bind(2, std::int64_t{profile.wall_rest_opt_in})
            .bind(3, std::int64_t{profile.streak_current_days})
            .bind(4, profile.latest_fall ? std::optional(profile.latest_fall->id) : std::nullopt)
            .bind(5, profile.latest_fall ? std::optional(profile.latest_fall->occurred_at) : std::nullopt)
            .bind(6, now_rfc3339())
            .run();
        return AccountId{db.last_insert_rowid()};
    });
}

Expected<bool, std::string> Store::set_profile(AccountId account, const Profile& profile) {
    return with_db([&](Database& db) {
        db.prepare(
              "UPDATE accounts SET handle = ?2, wall_rest_opt_in = ?3, streak_current_days = ?4, "
              "latest_fall_id = ?5, latest_fall_occurred_at = ?6 WHERE id = ?1")
            .bind(1, account)
            .bind(2, profile.handle)
            .bind(3, std::int64_t{profile.wall_rest_opt_in})
            .bind(4, std::int64_t{profile.streak_current_days})
            .bind(5, profile.latest_fall ? std::optional(profile.latest_fall->id) : std::nullopt)
            .bind(6, profile.latest_fall ? std::optional(profile.latest_fall->occurred_at) : std::nullopt)
            .run();
        return db.changes() > 0;
    });
}

Expected<std::optional<Profile>, std::string> Store::profile(AccountId account) {
    return with_db([&](Database& db) -> std::optional<Profile> {
        auto st = db.prepare(
            "SELECT handle, wall_rest_opt_in, streak_current_days, latest_fall_id, latest_fall_occurred_at "
            "FROM accounts WHERE id = ?1");
        st.bind(1, account);
        if (!st.step()) return std::nullopt;
        Profile p;
        p.handle = st.optional_text(0);
        p.wall_rest_opt_in = st.integer(1) != 0;
        p.streak_current_days = static_cast<std::uint32_t>(st.integer(2));
        if (!st.is_null(3)) p.latest_fall = LatestFall{st.text(3), st.text(4)};
        return p;
    });
}

Expected<SessionTokens, std::string> Store::issue_session(AccountId account) {
    auto r = with_db([&](Database& db) -> std::optional<SessionTokens> {
        if (!account_exists(db, account)) return std::nullopt;
        return insert_session_pair(db, account);
    });
    if (!r) return unexpected(r.error());
    if (!*r) return unexpected("no account " + std::to_string(account));
    return std::move(**r);
}

Expected<DeviceTokens, std::string> Store::issue_device(AccountId account, const DeviceInfo& info) {
    auto r = with_db([&](Database& db) -> std::optional<DeviceTokens> {
        if (!account_exists(db, account)) return std::nullopt;
        return insert_device(db, account, info);
    });
    if (!r) return unexpected(r.error());
    if (!*r) return unexpected("no account " + std::to_string(account));
    return std::move(**r);
}

Expected<std::optional<AccountId>, std::string> Store::account_for_session(std::string_view session_jwt) {
    return with_db([&](Database& db) -> std::optional<AccountId> {
        auto st = db.prepare("SELECT account_id FROM sessions WHERE token_hash = ?1 AND expired = 0");
        st.bind(1, token_hash(session_jwt));
        if (!st.step()) return std::nullopt;
        return st.integer(0);
    });
}

Expected<std::optional<DeviceRecord>, std::string> Store::device_for_token(std::string_view device_token) {
    return with_db([&](Database& db) -> std::optional<DeviceRecord> {
        auto st = db.prepare(std::string("SELECT ") + kDeviceColumns +
                             " FROM devices WHERE token_hash = ?1 AND revoked = 0");
        st.bind(1, token_hash(device_token));
        if (!st.step()) return std::nullopt;
        return read_device(st);
    });
}

Expected<std::optional<DeviceRecord>, std::string> Store::device(std::string_view device_id) {
    return with_db([&](Database& db) -> std::optional<DeviceRecord> {
        auto st = db.prepare(std::string("SELECT ") + kDeviceColumns + " FROM devices WHERE id = ?1");
        st.bind(1, device_id);
        if (!st.step()) return std::nullopt;
        return read_device(st);
    });
}

Expected<std::vector<DeviceRecord>, std::string> Store::devices() {
    return with_db([&](Database& db) {
        std::vector<DeviceRecord> out;
        auto st = db.prepare(std::string("SELECT ") + kDeviceColumns + " FROM devices ORDER BY rowid");
        while (st.step()) out.push_back(read_device(st));
        return out;
    });
}

Expected<std::optional<std::string>, std::string> Store::refresh(std::string_view refresh_token) {
    return with_db([&](Database& db) -> std::optional<std::string> {
        auto st = db.prepare("SELECT account_id FROM refresh_tokens WHERE token_hash = ?1 AND revoked = 0");
        st.bind(1, token_hash(refresh_token));
        if (!st.step()) return std::nullopt;
        return insert_session(db, st.integer(0));
    });
}

Expected<bool, std::string> Store::expire_session(std::string_view session_jwt) {
    return with_db([&](Database& db) {
        db.prepare("UPDATE sessions SET expired = 1 WHERE token_hash = ?1").bind(1, token_hash(session_jwt)).run();
        return db.changes() > 0;
    });
}

Expected<bool, std::string> Store::revoke_refresh_token(std::string_view refresh_token) {
    return with_db([&](Database& db) {
        db.prepare("UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?1")
            .bind(1, token_hash(refresh_token))
            .run();
        return db.changes() > 0;
    });
}

Expected<bool, std::string> Store::revoke_device(std::string_view device_id) {
    return with_db([&](Database& db) {
        db.prepare("UPDATE devices SET revoked = 1 WHERE id = ?1").bind(1, device_id).run();
        return db.changes() > 0;
    });
}

Expected<PairingTicket, std::string> Store::create_pairing(const DeviceInfo& device, std::int64_t ttl_seconds) {
    return with_db([&](Database& db) {
        PairingTicket t{random_id("pair_"), random_token("dwp_"), now_rfc3339(ttl_seconds)};
        db.prepare(
              "INSERT INTO pairings (code, poll_token_hash, status, device_name, platform, app_version, expires_at, "
              "created_at) VALUES (?1, ?2, 'pending', ?3, ?4, ?5, ?6, ?7)")
            .bind(1, t.code)
            .bind(2, token_hash(t.poll_token))
            .bind(3, device.name)
            .bind(4, device.platform)
            .bind(5, device.app_version)
            .bind(6, t.expires_at)
            .bind(7, now_rfc3339())
            .run();
        return t;
    });
}

Expected<std::optional<Pairing>, std::string> Store::pairing_by_poll_token(std::string_view poll_token) {
    return with_db([&](Database& db) -> std::optional<Pairing> {
        auto st = db.prepare(std::string("SELECT ") + kPairingColumns + " FROM pairings WHERE poll_token_hash = ?1");
        st.bind(1, token_hash(poll_token));
        if (!st.step()) return std::nullopt;
        return read_pairing(st);
    });
}

Expected<std::optional<Pairing>, std::string> Store::pairing(std::string_view code) {
    return with_db([&](Database& db) -> std::optional<Pairing> {
        auto st = db.prepare(std::string("SELECT ") + kPairingColumns + " FROM pairings WHERE code = ?1");
        st.bind(1, code);
        if (!st.step()) return std::nullopt;
        return read_pairing(st);
    });
}

Expected<bool, std::string> Store::set_pairing_status(std::string_view code, std::string_view status) {
    return with_db([&](Database& db) {
        db.prepare("UPDATE pairings SET status = ?2 WHERE code = ?1").bind(1, code).bind(2, status).run();
        return db.changes() > 0;
    });
}

Expected<bool, std::string> Store::approve_pairing(std::string_view code, AccountId account) {
    return with_db([&](Database& db) {
        if (!account_exists(db, account)) return false;
        db.prepare("UPDATE pairings SET status = 'approved', account_id = ?2 WHERE code = ?1 AND status = 'pending'")
            .bind(1, code)
            .bind(2, account)
            .run();
        return db.changes() > 0;
    });
}

Expected<std::optional<LinkCredentials>, std::string> Store::claim_pairing(std::string_view code) {
    return with_db([&](Database& db) -> std::optional<LinkCredentials> {
        Transaction tx(db);
        Pairing p;
        {
            auto st = db.prepare(std::string("SELECT ") + kPairingColumns + " FROM pairings WHERE code = ?1");
            st.bind(1, code);
            if (!st.step()) return std::nullopt;
            p = read_pairing(st);
        }
        if (p.status != "approved" || !p.account_id) return std::nullopt;
        LinkCredentials link{insert_device(db, *p.account_id, p.device), insert_session_pair(db, *p.account_id)};
        db.prepare("UPDATE pairings SET status = 'claimed' WHERE code = ?1").bind(1, code).run();
        tx.commit();
        return link;
    });
}

}  // namespace dw::testpeer
