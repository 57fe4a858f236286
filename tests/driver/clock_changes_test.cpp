// Nights of the running agent with the wall clock set forward and back and the time zone
// changed: the curfew follows the local time of day, a countdown and an override count
// the time that really passed, every periodic step goes on, and a forward jump inside the
// window still reads as a gap.
#include <gtest/gtest.h>

#include "desktop/driver/heartbeat.hpp"
#include "desktop/server/account_settings.hpp"
#include "desktop/server/credentials.hpp"
#include "testpeer/peer.hpp"
#include "tests/driver/support/scripted_night.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kNight14 =
    R"({"night":"2026-12-14","planned_end":"2026-12-15T05:00:00Z","window":"21:00-06:00"})";
constexpr const char* kClosedByTheClock =
    R"({"clean":true,"ended":"after_gap","locked_seconds":0,"unverified":false})";

class ClockChanges : public test::ScriptedNight {
protected:
    using ScriptedNight::ScriptedNight;

    std::optional<std::uint32_t> grace_left() { return state().shared_status->snapshot().grace_remaining_seconds; }
    std::string status() { return state().shared_status->snapshot().state; }
    Instant alive_at() {
        auto alive = parse_alive_state(file(ALIVE_FILE_NAME).value_or(""));
        return alive ? alive->at : Instant{};
    }
    // Seconds credited to an application in the hour bucket that starts at `hour`.
    std::int64_t credited(std::string_view app, std::string_view hour) {
        auto st = reader().prepare("SELECT active_seconds FROM app_usage_hourly WHERE app_id = ?1 AND hour_start_utc = ?2");
        EXPECT_TRUE(st);
        if (!st) return -1;
        (void)st->bind(1, app);
        (void)st->bind(2, hour);
        auto more = st->step();
        if (!more || !*more) return 0;
        return *st->row().get_i64(0);
    }
    // Types written since `before` rows were there.
    Strings types_since(std::size_t before) {
        auto all = types();
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }
    // The editor comes up at 23:00 and the countdown starts.
    void countdown_at_eleven() {
        run_until(local("2026-12-14 23:00"), 60s);
        bring_to_front(test::vscode);
        step();
        ASSERT_EQ(rows().back().type, "grace_started");
    }
};

// A night of an agent linked on the test peer (its clock the desktop's), with another
// computer of the same account that changes the account's settings.
class LinkedClockChanges : public ClockChanges {
protected:
    LinkedClockChanges() {
        testpeer::PeerOptions options;
        options.clock = [this] { return desktop.clocks().utc; };
        auto started = testpeer::Peer::start(std::move(options));
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        peer = std::move(*started);
        auto account = peer->create_linked_account();
        EXPECT_TRUE(account) << (account ? "" : account.error());
        if (!account) return;
        account_id = account->account_id;
        const std::string base = peer->base_url();
        EXPECT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE,
                                   {SessionCreds{account->session.session_jwt, account->session.refresh_token, base,
                                                 std::nullopt, false, 0, std::nullopt},
                                    StoredCredentials{account->device.device_id, account->device.device_token, base}}));
    }
    ~LinkedClockChanges() override { kill(); }  // the agent goes before the peer

    // The other computer sets the account's grace on top of the version it reads.
    void grace_set_elsewhere(std::uint32_t grace) {
        auto session = peer->store().issue_session(account_id);
        ASSERT_TRUE(session);
        HttpClient client = api_client();
        auto st = fetch_account_settings(client, peer->base_url(), session->session_jwt, "Europe/Berlin");
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->settings);  // this computer's, pushed at its first account step
        AccountSettingsPayload p = *st->settings;
        p.grace_seconds = grace;
        auto pushed = push_account_settings(client, peer->base_url(), session->session_jwt, st->version, p, std::nullopt);
        ASSERT_TRUE(pushed);
        ASSERT_TRUE(pushed->get_if<PushOutcome::Accepted>());
    }

    // The other computer pauses `night`: its pause_used goes up as its own device's event.
    void night_paused_elsewhere(const std::string& night) {
        auto device = peer->store().issue_device(account_id, {"second", "windows", "0.1.7"});
        ASSERT_TRUE(device);
        HttpRequest req;
        req.method = HttpMethod::Post;
        req.url = peer->base_url() + "/v1/devices/" + device->device_id + "/events";
        req.headers = {{"Authorization", "Bearer " + device->device_token}, {"Content-Type", "application/json"}};
        req.body = R"([{"event_id":"6f1c2b9e-8a4d-4f3a-9c1e-2b7d5e8f0a13","seq":1,"occurred_at":")" +
                   format_rfc3339_offset(now()) + R"(","local_tz":"Europe/Berlin","type":"pause_used","payload":{"night":")" +
                   night + R"("}}])";
        HttpClient client = api_client();
        auto reply = client.send(req);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }

    std::unique_ptr<testpeer::Peer> peer;
    testpeer::AccountId account_id = 0;
};

class AfternoonClockChanges : public ClockChanges {
protected:
    AfternoonClockChanges() : ClockChanges(test::at("2026-12-14T14:00:00Z")) {}  // 15:00 in Berlin
};

TEST_F(AfternoonClockChanges, ADayForwardAndBackStopsNothing) {
    start();
    bring_to_front(test::browser);
    run_for(10min);
    desktop.jump_wall(24h);
    run_for(1min);
    EXPECT_TRUE(rows().empty());  // 15:10 tomorrow is outside the window too

    desktop.jump_wall(-24h);
    step();
    // Every step runs again at once: the clock block, the heartbeat, the zone check; the
    // usage count starts again from the correction.
    EXPECT_EQ(state().last_clock_block_at, now());
    EXPECT_EQ(alive_at(), now());
    EXPECT_EQ(state().last_zone_check_at, now());
    const std::int64_t before = credited("firefox.exe", "2026-12-14T14:00:00Z");
    run_for(30s);
    EXPECT_EQ(credited("firefox.exe", "2026-12-14T14:00:00Z"), before + 30);

    // Tonight's window starts at 21:00 and holds.
    run_until(local("2026-12-14 21:00"), 60s);
    EXPECT_EQ(rows(), (std::vector<test::StoredEvent>{
                          {"window_started", kNight14, "Europe/Berlin", "2026-12-14T20:00:00+00:00"}}));
    bring_to_front(test::vscode);
    step();
    EXPECT_EQ(types(), (Strings{"window_started", "grace_started"}));
    run_for(10s);
    EXPECT_EQ(grace_left(), 290u);
}

TEST_F(ClockChanges, ADayForwardAndBackInsideTheWindow) {
    start();
    bring_to_front(test::browser);
    run_until(local("2026-12-14 22:30"), 60s);

    // Tomorrow's 22:30: the jump is an unexplained gap, so tonight ends unverified at its
    // planned end, which now lies behind, and tomorrow's night starts.
    desktop.jump_wall(24h);
    step();
    EXPECT_EQ(types(), (Strings{"window_started", "monitoring_gap", "window_completed", "window_started"}));
    EXPECT_NE(rows()[1].payload.find(R"("kind":"unexplained")"), std::string::npos) << rows()[1].payload;
    EXPECT_EQ(rows()[2].payload, R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":true})");
    run_for(1min);

    // Corrected: tomorrow's window lies ahead and closes. Tonight's night has started once
    // and ended, so nothing starts again, and neither does tomorrow's, which started too:
    // a night starts once whatever the clock does.
    desktop.jump_wall(-24h);
    step();
    EXPECT_EQ(types_since(4), (Strings{"window_completed"}));
    EXPECT_EQ(rows()[4].payload, kClosedByTheClock);
    EXPECT_FALSE(state().open_window);
    EXPECT_EQ(file(NIGHT_STATE_FILE_NAME),
              R"({"last_night_started":"2026-12-15","previous_planned_end":"2026-12-16T05:00:00Z"})");

    bring_to_front(test::vscode);
    run_for(6min);
    EXPECT_EQ(types_since(5), Strings{});
    EXPECT_EQ(status(), "idle");
    run_until(local("2026-12-15 21:30"), test::kSparse);
    EXPECT_EQ(types_since(5), Strings{});

    // The night after starts at its time.
    run_until(local("2026-12-16 21:00"), test::kSparse);
    EXPECT_EQ(rows().back().type, "grace_started");
    EXPECT_EQ(rows()[rows().size() - 2].payload,
              R"({"night":"2026-12-16","planned_end":"2026-12-17T05:00:00Z","window":"21:00-06:00"})");
}

// The editor has been in front for 100 s of its 300 when the clock is moved.
struct CountdownCase {
    const char* what;
    Nanos change;
    Strings written;  // by the pass that sees the change
};

void PrintTo(const CountdownCase& c, std::ostream* os) { *os << c.what; }

class CountdownAcrossAClockChange : public ClockChanges, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownAcrossAClockChange, TheFallComesAfterThreeHundredRealSeconds) {
    const CountdownCase& c = GetParam();
    start();
    countdown_at_eleven();
    run_for(100s);
    EXPECT_EQ(grace_left(), 200u);
    const std::size_t before = rows().size();

    desktop.jump_wall(c.change);
    step();
    EXPECT_EQ(types_since(before), c.written);
    EXPECT_EQ(grace_left(), 200u);
    EXPECT_EQ(status(), "grace");

    run_for(199s - 50ms);
    EXPECT_EQ(grace_left(), 1u);
    EXPECT_NE(types().back(), "violation");
    run_for(1s);
    EXPECT_EQ(types().back(), "violation");
    EXPECT_NE(rows().back().payload.find(R"("foreground_seconds":300)"), std::string::npos) << rows().back().payload;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountdownAcrossAClockChange,
    ::testing::Values(CountdownCase{"an hour back, behind the countdown's start", -1h, {}},
                      CountdownCase{"fifty seconds back", -50s, {}},
                      CountdownCase{"an hour forward: a gap inside the window", 1h, {"monitoring_gap"}},
                      CountdownCase{"a day back: tonight's window stays open for the countdown", -24h, {}},
                      CountdownCase{"a day forward: tomorrow's window takes the countdown on",
                                    24h,
                                    {"monitoring_gap", "window_completed", "window_started"}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ClockChanges, AnOverrideEndsAfterThirtyRealMinutes) {
    for (const Nanos change : {Nanos{-1h}, Nanos{1h}}) {
        reset_folder();
        start();
        countdown_at_eleven();
        ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
        step();
        ASSERT_EQ(status(), "overridden");

        run_for(10min);
        desktop.jump_wall(change);
        run_for(20min - 1s);
        EXPECT_EQ(status(), "overridden") << change.count();
        EXPECT_EQ(state().shared_status->snapshot().override_remaining_seconds, 1u) << change.count();
        run_for(1s);
        const auto all = types();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(Strings(all.end() - 2, all.end()), (Strings{"override_expired", "grace_started"})) << change.count();
    }
}

TEST_F(ClockChanges, ARestartAfterAForwardGlitchClosesTheWindowThatLiesAhead) {
    start();
    bring_to_front(test::browser);
    run_until(local("2026-12-14 22:30"), 60s);
    desktop.jump_wall(24h);  // tomorrow's window starts
    run_for(1min);
    kill();
    desktop.jump_wall(-24h);  // set right while the agent was not running
    desktop.advance(local("2026-12-15 10:48") - now());

    testing::internal::CaptureStderr();
    start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Closing a downtime window a previous run left dangling"), std::string::npos) << err;
    EXPECT_EQ(rows().back().type, "window_completed");
    EXPECT_EQ(rows().back().payload, kClosedByTheClock);
    EXPECT_FALSE(state().open_window);
    EXPECT_FALSE(file(OPEN_WINDOW_FILE_NAME));

    // Daytime: an editor starts no countdown and the settings are not locked.
    const std::size_t before = rows().size();
    bring_to_front(test::vscode);
    run_for(6min);
    EXPECT_TRUE(types_since(before).empty());
    EXPECT_EQ(status(), "idle");
    EXPECT_FALSE(state().shared_status->snapshot().current_window);

    // Tonight's night started once, while the clock ran ahead, so it does not start again;
    // the night after starts at its time.
    run_until(local("2026-12-15 22:00"), test::kSparse);
    EXPECT_TRUE(types_since(before).empty());
    run_until(local("2026-12-16 21:00"), test::kSparse);
    EXPECT_EQ(rows().back().type, "grace_started");
    EXPECT_EQ(rows()[rows().size() - 2].payload,
              R"({"night":"2026-12-16","planned_end":"2026-12-17T05:00:00Z","window":"21:00-06:00"})");
}

TEST_F(ClockChanges, BerlinToLosAngelesDuringTheWindow) {
    start();
    run_until(local("2026-12-14 22:00"), 60s);
    desktop.set_zone("America/Los_Angeles");
    run_for(60s, 1s);
    EXPECT_EQ(rows().back().payload, R"({"from":"Europe/Berlin","in_window":true,"to":"America/Los_Angeles"})");

    // At Berlin's planned end it is 21:00 in Los Angeles, where the same night would run:
    // the window ends at the planned end it started with, and the night never starts twice.
    run_until(local("2026-12-14 21:00"), test::kSparse);
    EXPECT_EQ(types(), (Strings{"window_started", "tz_changed", "window_completed"}));
    EXPECT_EQ(rows().back().occurred_at, "2026-12-15T05:00:00+00:00");
    EXPECT_FALSE(file(OPEN_WINDOW_FILE_NAME));
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    run_for(301s);
    EXPECT_EQ(types(), (Strings{"window_started", "tz_changed", "window_completed"}));
    EXPECT_EQ(file(NIGHT_STATE_FILE_NAME),
              R"({"last_night_started":"2026-12-14","previous_planned_end":"2026-12-15T05:00:00Z"})");
}

TEST_F(ClockChanges, BerlinToLosAngelesDuringAnOverride) {
    start();
    run_until(local("2026-12-15 05:50"), test::kSparse);
    bring_to_front(test::vscode);
    step();
    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
    step();
    ASSERT_EQ(status(), "overridden");
    const Instant until = std::get<state::Overridden>(state().enforcement).until;
    desktop.set_zone("America/Los_Angeles");
    run_for(60s, 1s);
    const std::size_t before = rows().size();

    // At Berlin's planned end the same night runs in Los Angeles (21:00 there): the override
    // in force goes on, and the window with it until the night's fall.
    run_until(test::at("2026-12-15T05:00:01Z"));
    EXPECT_TRUE(types_since(before).empty());
    EXPECT_EQ(status(), "overridden");
    run_until(until - 1s);
    EXPECT_EQ(status(), "overridden");
    run_until(until + 301s);
    EXPECT_EQ(types_since(before), (Strings{"override_expired", "grace_started", "violation", "window_completed"}));
    EXPECT_EQ(rows().back().payload.substr(0, 15), R"({"clean":false,)");
}

class LosAngelesClockChanges : public ClockChanges {
protected:
    LosAngelesClockChanges() : ClockChanges(test::at("2026-12-15T03:00:00Z"), "America/Los_Angeles") {}
};

TEST_F(LosAngelesClockChanges, LosAngelesToBerlinDuringTheWindow) {
    start();
    run_until(local("2026-12-14 22:00"), 60s);
    desktop.set_zone("Europe/Berlin");
    run_for(60s, 1s);  // 07:01 in Berlin
    EXPECT_EQ(types(), (Strings{"window_started", "tz_changed"}));

    // The window runs to its planned end, 06:00 in Los Angeles (15:00 in Berlin); the
    // Berlin night starts at 21:00 Berlin time, once.
    run_until(local("2026-12-15 15:00"), test::kSparse);
    EXPECT_EQ(rows().back(), (test::StoredEvent{"window_completed",
                                                R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})",
                                                "Europe/Berlin", "2026-12-15T14:00:00+00:00"}));
    run_until(local("2026-12-15 21:00"), test::kSparse);
    EXPECT_EQ(rows().back(),
              (test::StoredEvent{"window_started",
                                 R"({"night":"2026-12-15","planned_end":"2026-12-16T05:00:00Z","window":"21:00-06:00"})",
                                 "Europe/Berlin", "2026-12-15T20:00:00+00:00"}));
    run_until(local("2026-12-16 06:00"), test::kSparse);
    EXPECT_EQ(rows_of("window_started").size(), 2u);
    EXPECT_EQ(types().back(), "window_completed");
}

}  // namespace

// The clock set back behind a violation: the violation is no recent one, so the uploads
// stop bringing the profile pass forward and it runs on its 15 minutes, taking up the
// settings another computer changed meanwhile.
TEST_F(LinkedClockChanges, SettingsFromElsewhereAreTakenUpAfterTheClockIsSetBackBehindAViolation) {
    start();
    run_until(local("2026-12-14 21:00"), 10s);
    bring_to_front(test::vscode);
    run_until(local("2026-12-14 21:06"), 10s);
    ASSERT_EQ(rows_of("violation").size(), 1u);

    desktop.jump_wall(-2h);  // 19:06: the fallen night is closed by the clock
    step();
    ASSERT_FALSE(state().open_window);
    grace_set_elsewhere(120);
    run_for(20min, 10s);
    EXPECT_EQ(state().config.grace_seconds, 120u);
}

// A night the account paused while a countdown ran: the countdown stands still, and when a
// clock set forward ends the night inside the next one, nothing of it goes on there. The
// next night judges the editor in front afresh.
TEST_F(LinkedClockChanges, ACountdownOfANightPausedElsewhereIsNotCarriedIntoTheNext) {
    Config config = test::watching_config();
    config.grace_seconds = 1800;
    start(config);
    run_until(local("2026-12-14 21:00"), 10s);
    bring_to_front(test::vscode);
    step();
    night_paused_elsewhere("2026-12-14");
    // A profile pass and its account step run by 21:15, before the grace's end at 21:30;
    // the paused night then goes on past it.
    run_until(local("2026-12-14 21:40"), 10s);
    ASSERT_TRUE(state().config.paused_today);
    ASSERT_EQ(status(), "grace");
    ASSERT_TRUE(rows_of("violation").empty());

    const std::size_t before = rows().size();
    desktop.jump_wall(24h);  // 21:40 tomorrow: tonight is over, tomorrow's night opens
    step();
    step();
    const Strings since = types_since(before);
    EXPECT_NE(std::find(since.begin(), since.end(), "window_started"), since.end());
    EXPECT_EQ(std::count(since.begin(), since.end(), "violation"), 0) << ::testing::PrintToString(since);
    EXPECT_EQ(status(), "grace");
    EXPECT_GE(grace_left().value_or(0), 1790u);
}
