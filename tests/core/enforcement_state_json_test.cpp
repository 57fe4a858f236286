#include "core/enforcement_state_json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/core/support/enforcement_state_print.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

const Instant T0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 22h + 10min;

Expected<EnforcementState, json::JsonError> read(const std::string& text) {
    auto v = json::parse(text);
    if (!v) return unexpected(v.error());
    return deserialize_state(*v);
}

std::string write(const EnforcementState& s) { return json::dump_compact(serialize_state(s)); }

// A Grace object with its required fields, followed by `more` (which starts with a comma).
std::string grace_with(const std::string& more, const std::string& elapsed = "[42,0]", bool paused = false) {
    return R"({"Grace":{"started_at":"2026-03-14T22:10:00Z","watched_app":"code.exe","elapsed_before_current":)" +
           elapsed + R"(,"paused":)" + (paused ? "true" : "false") + more + "}}";
}
std::string paused_grace_with(const std::string& more) { return grace_with(more, "[42,0]", true); }

}  // namespace

TEST(EnforcementStateJson, GoldenRunningAndPausedGrace) {
    state::Grace running{T0 + 5s + 250ms, "code.exe", {42, 500'000'000}, false, std::nullopt, std::nullopt};
    EXPECT_EQ(write(running),
              R"({"Grace":{"elapsed_before_current":[42,500000000],"paused":false,"paused_at":null,)"
              R"("paused_reason":null,"started_at":"2026-03-14T22:10:05.250Z","watched_app":"code.exe"}})");

    state::Grace away{T0, "code.exe", {90, 0}, true, PauseReason::ForegroundAway, T0 + 120s + 1us};
    EXPECT_EQ(write(away),
              R"({"Grace":{"elapsed_before_current":[90,0],"paused":true,"paused_at":"2026-03-14T22:12:00.000001Z",)"
              R"("paused_reason":"ForegroundAway","started_at":"2026-03-14T22:10:00Z","watched_app":"code.exe"}})");

    state::Grace back{T0 + 1ns, "wt.exe", SignedDuration::from_nanos(-1500ms), false, std::nullopt, std::nullopt};
    EXPECT_EQ(write(back),
              R"({"Grace":{"elapsed_before_current":[-2,500000000],"paused":false,"paused_at":null,)"
              R"("paused_reason":null,"started_at":"2026-03-14T22:10:00.000000001Z","watched_app":"wt.exe"}})");
}

TEST(EnforcementStateJson, EveryVariantRoundTrips) {
    const EnforcementState states[] = {
        state::Idle{},
        state::Monitoring{},
        state::Resolved{},
        state::Violation{T0 + 300s + 1ms},
        state::Overridden{"wt.exe", T0 + 1800s, false},
        state::Overridden{"wt.exe", T0 + 1800s + 123456789ns, true},
        state::Grace{T0, "code.exe", {}, false, std::nullopt, std::nullopt},
        state::Grace{T0, "code.exe", SignedDuration::from_nanos(-1500ms), false, std::nullopt, std::nullopt},
        state::Grace{T0, "code.exe", {90, 1}, true, PauseReason::ForegroundAway, T0 + 2s},
        state::Grace{T0, "code.exe", {90, 0}, true, PauseReason::ScreenLocked, T0 + 2s},
        state::Grace{T0, "code.exe", {90, 0}, true, PauseReason::SystemSlept, T0 + 2s},
        state::Grace{T0, "code.exe", SignedDuration::max(), false, std::nullopt, std::nullopt},
        state::Grace{T0, "code.exe", SignedDuration::min(), false, std::nullopt, std::nullopt},
        state::Grace{T0, "Ünïcode.exe", {}, false, std::nullopt, std::nullopt},
    };
    for (const auto& s : states) {
        std::string text = write(s);
        auto back = read(text);
        ASSERT_TRUE(back) << text << ": " << back.error().to_string();
        EXPECT_EQ(*back, s) << text;
    }
    EXPECT_EQ(write(state::Idle{}), R"("Idle")");
    EXPECT_EQ(write(state::Overridden{"wt.exe", T0, true}),
              R"({"Overridden":{"app_foreground":true,"app_id":"wt.exe","until":"2026-03-14T22:10:00Z"}})");
    EXPECT_EQ(write(state::Violation{T0}), R"({"Violation":{"violation_at":"2026-03-14T22:10:00Z"}})");
}

TEST(EnforcementStateJson, ReadsEveryAcceptedForm) {
    const state::Grace base{T0, "code.exe", {42, 0}, false, std::nullopt, std::nullopt};
    auto with = [&](auto change) {
        state::Grace g = base;
        change(g);
        return EnforcementState{g};
    };
    struct Case {
        std::string text;
        EnforcementState want;
    };
    const Case cases[] = {
        {R"("Monitoring")", state::Monitoring{}},
        {R"({"Monitoring":null})", state::Monitoring{}},
        {R"("Idle")", state::Idle{}},
        {R"({"Resolved":null})", state::Resolved{}},
        {grace_with(""), base},
        {grace_with(R"(,"paused_reason":null,"paused_at":null)"), base},
        {grace_with(R"(,"extra":{"nested":[1,{"paused":1}]})"), base},
        {R"({"Grace":{"paused":false,"elapsed_before_current":[42,0],"watched_app":"code.exe",)"
         R"("started_at":"2026-03-15T00:10:00+02:00"}})",
         base},
        {paused_grace_with(R"(,"paused_reason":{"ScreenLocked":null},"paused_at":"2026-03-14T22:11:00.5Z")"),
         with([](state::Grace& g) {
             g.paused = true;
             g.paused_reason = PauseReason::ScreenLocked;
             g.paused_at = T0 + 60s + 500ms;
         })},
        {paused_grace_with(R"(,"paused_at":"2026-03-14T22:11:00Z","paused_reason":"SystemSlept")"),
         with([](state::Grace& g) {
             g.paused = true;
             g.paused_reason = PauseReason::SystemSlept;
             g.paused_at = T0 + 60s;
         })},
        {grace_with("", "[9223372036854775,807000000]"),
         with([](state::Grace& g) { g.elapsed_before_current = SignedDuration::max(); })},
        {grace_with("", "[-9223372036854776,193000000]"),
         with([](state::Grace& g) { g.elapsed_before_current = SignedDuration::min(); })},
        {R"({"Overridden":{"until":"2026-03-14T21:10:00-01:00","app_foreground":false,"app_id":"wt.exe"}})",
         state::Overridden{"wt.exe", T0, false}},
        {R"({"Violation":{"violation_at":"2026-03-14T22:10:00.000000001Z"}})", state::Violation{T0 + 1ns}},
    };
    for (const auto& c : cases) {
        auto got = read(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().to_string();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(EnforcementStateJson, RejectsMalformedValues) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string six = "expected one of `Idle`, `Monitoring`, `Overridden`, `Grace`, `Resolved`, `Violation`";
    const std::string kDisagrees = "`paused` disagrees with `paused_reason` and `paused_at`";
    const Case cases[] = {
        // Shape of the tagged value.
        {"5", "invalid type: integer `5`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"[]", "invalid type: sequence, expected string or map"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"Grace":{},"Idle":null})", "invalid value: map, expected map with a single key"},
        {R"("Paused")", "unknown variant `Paused`, " + six},
        {R"({"grace":{}})", "unknown variant `grace`, " + six},
        {R"({"Monitoring":1})", "invalid type: integer `1`, expected unit"},
        {R"({"Idle":{}})", "invalid type: map, expected unit"},
        {R"("Grace")", "invalid type: unit variant, expected struct variant"},
        {R"({"Grace":null})", "invalid type: null, expected struct variant"},
        {R"({"Violation":["2026-03-14T22:10:00Z"]})", "invalid type: sequence, expected struct variant"},
        // Fields.
        {R"({"Grace":{"started_at":"2026-03-14T22:10:00Z","watched_app":"a","elapsed_before_current":[1,0]}})",
         "missing field `paused`"},
        {R"({"Grace":{"started_at":"2026-03-14T22:10:00Z","watched_app":"a","paused":true}})",
         "missing field `elapsed_before_current`"},
        {grace_with(R"(,"paused":true)"), "duplicate field `paused`"},
        {grace_with(R"(,"paused_at":null,"paused_at":null)"), "duplicate field `paused_at`"},
        {R"({"Overridden":{"app_id":"a","until":"2026-03-14T22:10:00Z"}})", "missing field `app_foreground`"},
        {R"({"Violation":{}})", "missing field `violation_at`"},
        {R"({"Overridden":{"app_id":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"Grace":{"paused":"no"}})", "invalid type: string \"no\", expected a boolean"},
        // The duration pair.
        {grace_with("", "[5]"), "invalid length 1, expected a tuple of size 2"},
        {grace_with("", "[]"), "invalid length 0, expected a tuple of size 2"},
        {grace_with("", "[5,0,0]"), "invalid length 3, expected fewer elements in array"},
        {grace_with("", "5"), "invalid type: integer `5`, expected a tuple of size 2"},
        {grace_with("", "[5,1000000000]"), "duration out of range: [5, 1000000000]"},
        {grace_with("", "[5,-1]"), "duration out of range: [5, -1]"},
        {grace_with("", "[5,0.5]"), "invalid type: floating point `0.5`, expected i32"},
        {grace_with("", "[1.0,0]"), "invalid type: floating point `1.0`, expected i64"},
        {grace_with("", "[5,4294967296]"), "invalid value: integer `4294967296`, expected i32"},
        {grace_with("", "[5,-2147483649]"), "invalid value: integer `-2147483649`, expected i32"},
        {grace_with("", "[9223372036854775808,0]"), "invalid value: integer `9223372036854775808`, expected i64"},
        {grace_with("", "[9223372036854775,807000001]"), "duration out of range: [9223372036854775, 807000001]"},
        {grace_with("", "[-9223372036854776,192999999]"), "duration out of range: [-9223372036854776, 192999999]"},
        {grace_with("", "[9223372036854776,0]"), "duration out of range: [9223372036854776, 0]"},
        {grace_with("", R"(["5",0])"), "invalid type: string \"5\", expected i64"},
        // Pause reasons.
        {grace_with(R"(,"paused_reason":"Away")"),
         "unknown variant `Away`, expected one of `ForegroundAway`, `ScreenLocked`, `SystemSlept`"},
        {grace_with(R"(,"paused_reason":{"ScreenLocked":true})"), "invalid type: boolean `true`, expected unit"},
        {grace_with(R"(,"paused_reason":{})"), "invalid value: map, expected map with a single key"},
        {grace_with(R"(,"paused_reason":3)"), "invalid type: integer `3`, expected string or map"},
        // Timestamps.
        {grace_with(R"(,"paused_at":"yesterday")"), "input is not an RFC 3339 date-time"},
        {grace_with(R"(,"paused_at":1773526200)"),
         "invalid type: integer `1773526200`, expected a formatted date and time string or a unix timestamp"},
        {R"({"Violation":{"violation_at":"2263-01-01T00:00:00Z"}})", "date-time out of range"},
        {R"({"Violation":{"violation_at":"2026-02-30T00:00:00Z"}})", "input is not an RFC 3339 date-time"},
        // A pause the machine cannot have made.
        {paused_grace_with(""), kDisagrees},
        {paused_grace_with(R"(,"paused_reason":null,"paused_at":null)"), kDisagrees},
        {paused_grace_with(R"(,"paused_reason":"ForegroundAway")"), kDisagrees},
        {paused_grace_with(R"(,"paused_at":"2026-03-14T22:11:00Z")"), kDisagrees},
        {grace_with(R"(,"paused_reason":"ScreenLocked")"), kDisagrees},
        {grace_with(R"(,"paused_at":"2026-03-14T22:11:00Z")"), kDisagrees},
        {grace_with(R"(,"paused_reason":"SystemSlept","paused_at":"2026-03-14T22:11:00Z")"), kDisagrees},
    };
    for (const auto& c : cases) {
        auto got = read(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().message, c.message) << c.text;
        EXPECT_GE(got.error().line, 1u) << c.text << ": every error is placed in the text";
    }
}
