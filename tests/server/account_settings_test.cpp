// The account-settings records, the fetch and the push, against scripted replies and the
// test peer's own versioning, lock and allowances.
#include "desktop/server/account_settings.hpp"

#include <gtest/gtest.h>

#include <date/tz.h>
#include <fmt/format.h>

#include "core/event_log.hpp"
#include "desktop/server/upload.hpp"
#include "tests/server/support/peer_fixture.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"
#include "testpeer/routes_account_settings.hpp"

using namespace dw;
using dw::test::at;

namespace {

constexpr const char* kSettings =
    R"({"schedule":{"default_window":{"start":"21:30","end":"06:00"},"windows_by_weekday":{},"weekends_off":true},)"
    R"("grace_seconds":120,"strict_mode":false,"mode":"Public"})";

AccountSettingsPayload sample_payload() {
    auto p = deserialize_account_settings(kSettings);
    EXPECT_TRUE(p);
    return p ? *p : AccountSettingsPayload{};
}

std::string state_text(std::string_view locked_until = "null", std::string_view settings = kSettings) {
    return fmt::format(R"({{"version":3,"settings":{},"month_key":"2026-12","overrides_remaining":1,)"
                       R"("pauses_remaining":4,"paused_nights":["2026-12-14"],"locked_until":{}}})",
                       settings, locked_until);
}

AccountSettingsState sample_state() {
    AccountSettingsState s;
    s.version = 3;
    s.settings = sample_payload();
    s.month_key = "2026-12";
    s.overrides_remaining = 1;
    s.pauses_remaining = 4;
    s.paused_nights = {"2026-12-14"};
    return s;
}

std::optional<AccountSettingsState> read_state(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree) << text;
    if (!tree) return std::nullopt;
    auto s = read_account_settings_state(*tree);
    if (!s) return std::nullopt;
    return *s;
}

Instant now_instant() { return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now()); }

}  // namespace

TEST(AccountSettingsStateReader, FormsAndTheirValidity) {
    AccountSettingsState without_settings = sample_state();
    without_settings.settings.reset();
    AccountSettingsState locked = sample_state();
    locked.locked_until = at("2024-05-01T21:30:00Z");

    struct Case {
        const char* name;
        std::string text;
        std::optional<AccountSettingsState> expected;  // none: invalid
    };
    const Case cases[] = {
        {"object", state_text(), sample_state()},
        {"unknown keys are skipped", R"({"etag":"x",)" + state_text().substr(1), sample_state()},
        {"settings null", state_text("null", "null"), without_settings},
        {"settings and locked_until missing",
         R"({"version":3,"month_key":"2026-12","overrides_remaining":1,"pauses_remaining":4,"paused_nights":["2026-12-14"]})",
         without_settings},
        {"lock with an offset", state_text(R"("2024-05-01T23:30:00+02:00")"), locked},
        {"lock that is not a date-time", state_text(R"("tonight")"), std::nullopt},
        {"lock that is a number", state_text("1714599000"), std::nullopt},
        {"no month_key",
         R"({"version":3,"settings":null,"overrides_remaining":1,"pauses_remaining":4,"paused_nights":[]})",
         std::nullopt},
        {"no paused_nights", R"({"version":3,"month_key":"2026-12","overrides_remaining":1,"pauses_remaining":4})",
         std::nullopt},
        {"version given twice", R"({"version":1,)" + state_text().substr(1), std::nullopt},
        {"negative allowance", R"({"version":3,"month_key":"2026-12","overrides_remaining":-1,"pauses_remaining":4,"paused_nights":[]})",
         std::nullopt},
        {"fractional version", R"({"version":3.5,"month_key":"2026-12","overrides_remaining":1,"pauses_remaining":4,"paused_nights":[]})",
         std::nullopt},
        {"settings missing a field", state_text("null", R"({"schedule":{"default_window":["21:00","06:00"]}})"),
         std::nullopt},
        {"array of seven", fmt::format(R"([3,{},"2026-12",1,4,["2026-12-14"],null])", kSettings), sample_state()},
        {"array of six", fmt::format(R"([3,{},"2026-12",1,4,["2026-12-14"]])", kSettings), std::nullopt},
        {"array of eight", fmt::format(R"([3,{},"2026-12",1,4,["2026-12-14"],null,0])", kSettings), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_state(c.text), c.expected);
    }
}

TEST(AccountSettingsRequestBody, KeysInOrderAndTheDeviceIdOnlyWhenGiven) {
    AccountSettingsPayload p = sample_payload();
    EXPECT_EQ(serialize_account_settings_request({7, p, std::nullopt}),
              fmt::format(R"({{"base_version":7,"settings":{}}})", kSettings));
    EXPECT_EQ(serialize_account_settings_request({0, p, "dev_1"}),
              fmt::format(R"({{"base_version":0,"settings":{},"device_id":"dev_1"}})", kSettings));
}

TEST(AccountSettingsFetchPath, TheZoneIsAFormEncodedQueryValue) {
    EXPECT_EQ(account_settings_fetch_path("Europe/Berlin"), "/v1/me/account-settings?tz=Europe%2FBerlin");
    EXPECT_EQ(account_settings_fetch_path("Etc/GMT+5"), "/v1/me/account-settings?tz=Etc%2FGMT%2B5");
    EXPECT_EQ(account_settings_fetch_path("America/Port au Prince"),
              "/v1/me/account-settings?tz=America%2FPort+au+Prince");
}

class AccountSettingsTest : public dw::test::PeerTest {
protected:
    testpeer::LinkedAccount account = linked();
    const std::string token = account.session.session_jwt;

    Expected<PushOutcome, SyncError> push(std::int64_t base, const AccountSettingsPayload& p = sample_payload(),
                                          std::optional<std::string_view> device_id = std::nullopt) {
        return push_account_settings(client, peer->base_url(), token, base, p, device_id);
    }
    Expected<AccountSettingsState, SyncError> fetch(std::string_view zone = "UTC") {
        return fetch_account_settings(client, peer->base_url(), token, zone);
    }
};

TEST_F(AccountSettingsTest, PushRepliesAndTheirOutcomes) {
    AccountSettingsState locked_state = sample_state();
    const std::string unreadable(HttpClient::kMaxBodyBytes + 1, 'x');
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<PushOutcome> outcome;
        std::optional<SyncError> error;  // the kind is compared for Http and Json
    };
    const Case cases[] = {
        {"accepted", 200, state_text(), PushOutcome{PushOutcome::Accepted{sample_state()}}, {}},
        {"accepted but undecodable", 200, "{}", {}, SyncError::Http{}},
        {"conflict with a state", 409, R"({"error":"changed","current":)" + state_text() + "}",
         PushOutcome{PushOutcome::Conflict{sample_state()}}, {}},
        {"conflict with an empty object", 409, "{}", {}, SyncError::Json{}},
        {"conflict with a list", 409, "[1]", {}, SyncError::Json{}},
        {"conflict with a bad current", 409, R"({"current":{"version":1}})", {}, SyncError::Json{}},
        {"conflict that is not JSON", 409, "<html>conflict</html>", {}, SyncError::Http{}},
        {"conflict body unreadable", 409, unreadable, {}, SyncError::Http{}},
        {"locked with an offset instant", 423, R"({"locked_until":"2024-05-01T23:30:00+02:00"})",
         PushOutcome{PushOutcome::Locked{at("2024-05-01T21:30:00Z")}}, {}},
        {"locked with an empty object", 423, "{}", PushOutcome{PushOutcome::Locked{}}, {}},
        {"locked with a number", 423, R"({"locked_until":1714599000})", PushOutcome{PushOutcome::Locked{}}, {}},
        {"locked with a non-date text", 423, R"({"locked_until":"soon"})", PushOutcome{PushOutcome::Locked{}}, {}},
        {"locked that is not JSON", 423, "locked", {}, SyncError::Http{}},
        {"bad request", 400, "bad settings", {}, SyncError::Server{"bad settings", 400}},
        {"unauthorized is left to the caller", 401, R"({"error":"expired"})", {},
         SyncError::Server{R"({"error":"expired"})", 401}},
        {"server error", 500, "", {}, SyncError::Server{"", 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("PUT", "/v1/me/account-settings", c.status, c.body);
        auto r = push(3);
        if (c.outcome) {
            ASSERT_TRUE(r) << fmt_sync_error(r.error());
            EXPECT_EQ(*r, *c.outcome);
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().value.index(), c.error->value.index()) << fmt_sync_error(r.error());
        if (c.error->is<SyncError::Server>()) {
            EXPECT_EQ(r.error(), *c.error);
        }
        if (c.error->is<SyncError::Json>()) {
            EXPECT_EQ(fmt_sync_error(r.error()).rfind("JSON error: ", 0), 0u);
        }
    }
}

TEST_F(AccountSettingsTest, FetchSendsTheZoneAndTheSessionToken) {
    const std::pair<const char*, const char*> cases[] = {
        {"Europe/Berlin", "tz=Europe%2FBerlin"},
        {"Etc/GMT+5", "tz=Etc%2FGMT%2B5"},
    };
    for (const auto& [zone, query] : cases) {
        SCOPED_TRACE(zone);
        peer->clear_requests();
        auto r = fetch(zone);
        // The peer understood the zone, so it arrived intact.
        ASSERT_TRUE(r) << fmt_sync_error(r.error());
        const auto local = date::zoned_time<Nanos>(zone, now_instant()).get_local_time();
        EXPECT_EQ(r->month_key, date::format("%Y-%m", local));

        auto sent = peer->requests_to("GET", "/v1/me/account-settings");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].query, query);
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    }
}

TEST_F(AccountSettingsTest, FetchFailures) {
    script("GET", "/v1/me/account-settings", 503, "down");
    auto down = fetch();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), SyncError(SyncError::Server{"down", 503}));

    script("GET", "/v1/me/account-settings", 200, state_text(R"("tonight")"));
    auto bad = fetch();
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is<SyncError::Http>()) << fmt_sync_error(bad.error());

    ASSERT_TRUE(*peer->expire_session_token(token));
    auto expired = fetch();
    ASSERT_FALSE(expired);
    EXPECT_TRUE(expired.error().is_status(401)) << "a 401 is for the caller to renew";
}

TEST_F(AccountSettingsTest, ThePeerVersionsConflictsAndLocks) {
    auto fresh = fetch("Europe/Berlin");
    ASSERT_TRUE(fresh) << fmt_sync_error(fresh.error());
    EXPECT_EQ(fresh->version, 0);
    EXPECT_EQ(fresh->settings, std::nullopt);
    EXPECT_EQ(fresh->overrides_remaining, 2u);
    EXPECT_EQ(fresh->pauses_remaining, 4u);
    EXPECT_TRUE(fresh->paused_nights.empty());
    EXPECT_EQ(fresh->locked_until, std::nullopt);

    // The first computer of the account pushes on top of version 0.
    auto first = push(0, sample_payload(), account.device.device_id);
    ASSERT_TRUE(first) << fmt_sync_error(first.error());
    const auto* accepted = first->get_if<PushOutcome::Accepted>();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->state.version, 1);
    EXPECT_EQ(accepted->state.settings, sample_payload());

    // Another computer still based on version 0 gets the current state.
    AccountSettingsPayload other = sample_payload();
    other.grace_seconds = 300;
    other.schedule.windows_by_weekday[5] = DailyWindow{{22, 0}, {6, 0}};
    auto stale = push(0, other);
    ASSERT_TRUE(stale) << fmt_sync_error(stale.error());
    const auto* conflict = stale->get_if<PushOutcome::Conflict>();
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->current.version, 1);
    EXPECT_EQ(conflict->current.settings, sample_payload());

    auto rebased = push(1, other);
    ASSERT_TRUE(rebased);
    ASSERT_NE(rebased->get_if<PushOutcome::Accepted>(), nullptr);
    EXPECT_EQ(rebased->get_if<PushOutcome::Accepted>()->state.settings, other);

    // While a curfew runs somewhere, every push is refused until the lock's end.
    const Instant until = std::chrono::floor<std::chrono::seconds>(now_instant()) + std::chrono::hours(1);
    ASSERT_TRUE(*testpeer::set_account_settings_lock(peer->store(), account.account_id, until));
    auto refused = push(2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, PushOutcome{PushOutcome::Locked{until}});
    auto seen = fetch("Europe/Berlin");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->locked_until, until);
    EXPECT_EQ(seen->version, 2);

    ASSERT_TRUE(*testpeer::set_account_settings_lock(peer->store(), account.account_id, std::nullopt));
    auto after = push(2);
    ASSERT_TRUE(after);
    EXPECT_NE(after->get_if<PushOutcome::Accepted>(), nullptr);
}

TEST_F(AccountSettingsTest, TheAllowancesFollowTheEventsTheDevicesUploaded) {
    dw::test::TempDir dir;
    auto log = open_event_log(dir.path() / "events.db", {});
    ASSERT_TRUE(log);
    const Instant now = now_instant();
    ASSERT_TRUE(append_event(*log, "override_used", now, "UTC", json::Sorted{{"night", nullptr}}));
    ASSERT_TRUE(append_event(*log, "pause_used", now, "UTC", json::Sorted{{"night", "2026-12-15"}}));
    ASSERT_TRUE(append_event(*log, "pause_used", now, "UTC", json::Sorted{{"night", "2026-12-15"}}));
    // A month ago: it counts for the paused nights, not for this month's allowances.
    ASSERT_TRUE(append_event(*log, "pause_used", now - std::chrono::days(40), "UTC", json::Sorted{{"night", "2026-11-02"}}));
    StoredCredentials device{account.device.device_id, account.device.device_token, peer->base_url()};
    ASSERT_TRUE(upload_pending_events(client, device, *log));

    auto state = fetch();
    ASSERT_TRUE(state) << fmt_sync_error(state.error());
    EXPECT_EQ(state->overrides_remaining, 1u);
    EXPECT_EQ(state->pauses_remaining, 2u);
    EXPECT_EQ(state->paused_nights, (std::vector<std::string>{"2026-11-02", "2026-12-15"}));
}

// A pause taken outside a window names no night: the night is the date where it was taken,
// whatever zone the fetch names.
TEST_F(AccountSettingsTest, APauseWithoutANightIsForTheDateWhereItWasTaken) {
    dw::test::TempDir dir;
    auto log = open_event_log(dir.path() / "events.db", {});
    ASSERT_TRUE(log);
    // 18:30 on the 14th in New York, 08:30 on the 15th in Tokyo.
    ASSERT_TRUE(append_event(*log, "pause_used", dw::test::at("2026-12-14T23:30:00Z"), "America/New_York",
                             json::Sorted{{"night", nullptr}}));
    StoredCredentials device{account.device.device_id, account.device.device_token, peer->base_url()};
    ASSERT_TRUE(upload_pending_events(client, device, *log));

    auto state = fetch("Asia/Tokyo");
    ASSERT_TRUE(state) << fmt_sync_error(state.error());
    EXPECT_EQ(state->paused_nights, (std::vector<std::string>{"2026-12-14"}));
}
