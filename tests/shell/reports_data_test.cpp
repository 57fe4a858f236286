// get_reports_data through the dispatcher, under the virtual clock: the nights and
// their outcomes, the range of days, the second-exact usage bounds, the zone, and the
// failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/reports_data.hpp"
#include "tests/shell/support/reports_fixture.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/support/instants.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> night_texts(const json::Ordered& reply) {
    std::vector<std::string> out;
    for (const auto& night : reply["nights"]) out.push_back(night.dump());
    return out;
}

std::vector<std::string> usage_texts(const json::Ordered& reply) {
    std::vector<std::string> out;
    for (const auto& row : reply["usage_hours"]) out.push_back(row.dump());
    return out;
}

class ReportsData : public ReportsTest {
protected:
    Instant berlin(std::string_view t) { return local(kBerlin, t); }
    // A kept night long before the listed ones, where the history begins.
    void first_window(const std::string& night) {
        log_event("window_started", berlin(night + "T21:00:00"), {{"night", night}, {"window", "21:00-06:00"}});
        log_event("window_completed", berlin(night + "T23:00:00"), {{"clean", true}, {"unverified", false}});
    }
};

TEST_F(ReportsData, NightsInBerlinAcrossTheSpringChange) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    set_view("21:00", "06:00", /*strict_mode=*/true);
    set_name("code.exe", "Visual Studio Code");
    set_name("wt.exe", "");  // an empty stored name is still the name

    // Before the first listed night.
    log_event("window_completed", berlin("2026-03-25T06:00:00"), {{"clean", false}});
    // 25th: a grace countdown, two completions (the later decides).
    log_event("grace_started", berlin("2026-03-25T23:10:00"), {{"app_id", "code.exe"}});
    log_event("window_completed", berlin("2026-03-26T05:59:00"), {{"clean", false}});
    log_event("window_completed", berlin("2026-03-26T06:00:00"), {{"clean", true}});
    // 26th: a fall with its time and app.
    log_event("grace_started", berlin("2026-03-26T23:00:00"), {{"app_id", "cursor.exe"}});
    log_event("violation", berlin("2026-03-26T23:05:00"), {{"app_id", "cursor.exe"}, {"foreground_seconds", 420}});
    log_event("window_completed", berlin("2026-03-27T06:00:00"), {{"clean", false}});
    // 27th: a violation makes the night a fall, paused or not.
    log_event("pause_used", berlin("2026-03-27T21:30:00"));
    log_event("violation", berlin("2026-03-27T22:00:00"), {{"app_id", "code.exe"}, {"foreground_seconds", 60}});
    log_event("window_completed", berlin("2026-03-28T06:00:00"), {{"clean", true}});
    // 28th: the clocks go forward at 02:00; the violation at 03:30 summer time, without a
    // usable app id, and the completion at exactly the planned end (04:00 UTC).
    log_event("grace_started", at("2026-03-29T01:20:00Z"), {{"app_id", "wt.exe"}});
    log_event("violation", at("2026-03-29T01:30:00Z"), {{"app_id", 7}, {"foreground_seconds", -5}});
    log_event("window_completed", at("2026-03-29T04:00:00Z"), {{"clean", false}});
    // 29th: a fall, whatever gap followed it.
    log_event("window_completed", berlin("2026-03-30T06:00:00"), {{"clean", false}, {"unverified", true}});
    // 30th: nothing at all (a gap the driver could not explain).

    const json::Ordered reply = reports(7);
    EXPECT_EQ(reply["tz"], kBerlin);
    EXPECT_EQ(reply["today"], "2026-03-31");
    EXPECT_EQ(reply["strict_mode"], true);
    // The same nights as the rows, from the first one (the 24th, a fall).
    EXPECT_EQ(reply["streak_current_days"], 1);
    EXPECT_EQ(reply["streak_longest_days"], 1);
    EXPECT_EQ(night_texts(reply), (std::vector<std::string>{
        R"({"date":"2026-03-25","status":"clean","fall_hour":null,"fall_app":null,"streak_at_night":1,"late_app":"code.exe","late_app_name":"Visual Studio Code","past_cutoff_seconds":0,"closed_within_grace":true})",
        R"({"date":"2026-03-26","status":"fall","fall_hour":23,"fall_app":"cursor.exe","streak_at_night":0,"late_app":"cursor.exe","late_app_name":null,"past_cutoff_seconds":420,"closed_within_grace":false})",
        R"({"date":"2026-03-27","status":"fall","fall_hour":22,"fall_app":"code.exe","streak_at_night":0,"late_app":"code.exe","late_app_name":"Visual Studio Code","past_cutoff_seconds":60,"closed_within_grace":false})",
        R"({"date":"2026-03-28","status":"fall","fall_hour":3,"fall_app":null,"streak_at_night":0,"late_app":"wt.exe","late_app_name":"","past_cutoff_seconds":0,"closed_within_grace":false})",
        R"({"date":"2026-03-29","status":"fall","fall_hour":null,"fall_app":null,"streak_at_night":0,"late_app":null,"late_app_name":null,"past_cutoff_seconds":0,"closed_within_grace":false})",
        R"({"date":"2026-03-30","status":"unverified","fall_hour":null,"fall_app":null,"streak_at_night":1,"late_app":null,"late_app_name":null,"past_cutoff_seconds":0,"closed_within_grace":false})",
    }));
    EXPECT_EQ(reply["app_names"].dump(), R"({"code.exe":"Visual Studio Code","wt.exe":""})");
}

TEST_F(ReportsData, NightsInAHalfHourZone) {
    set_local_now(kKolkata, "2026-03-31T12:00:00");
    auto kolkata = [&](std::string_view t) { return local(kKolkata, t); };
    log_event("window_completed", kolkata("2026-03-29T06:00:00"), json::Sorted::object());  // no `clean`
    log_event("violation", at("2026-03-29T17:45:00Z"), {{"app_id", "code.exe"}, {"foreground_seconds", 90}});
    log_event("window_completed", kolkata("2026-03-30T06:00:00"), {{"clean", false}});
    log_event("grace_started", kolkata("2026-03-30T22:00:00"), {{"app_id", "code.exe"}});
    log_event("window_completed", kolkata("2026-03-31T06:00:00"), json::Sorted::array({1}));  // not an object
    add_usage(at("2026-03-30T17:00:00Z"), "code.exe", 600);

    const json::Ordered reply = reports(4);
    EXPECT_EQ(reply["tz"], kKolkata);
    EXPECT_EQ(night_texts(reply), (std::vector<std::string>{
        R"({"date":"2026-03-28","status":"clean","fall_hour":null,"fall_app":null,"streak_at_night":1,"late_app":null,"late_app_name":null,"past_cutoff_seconds":0,"closed_within_grace":false})",
        R"({"date":"2026-03-29","status":"fall","fall_hour":23,"fall_app":"code.exe","streak_at_night":0,"late_app":"code.exe","late_app_name":null,"past_cutoff_seconds":90,"closed_within_grace":false})",
        R"({"date":"2026-03-30","status":"clean","fall_hour":null,"fall_app":null,"streak_at_night":1,"late_app":"code.exe","late_app_name":null,"past_cutoff_seconds":0,"closed_within_grace":true})",
    }));
    // The bucket of 17:00 UTC starts at 22:30 there.
    EXPECT_EQ(usage_texts(reply), (std::vector<std::string>{
        R"({"local_date":"2026-03-30","local_hour":22,"app_id":"code.exe","category":"Editors & IDEs","active_seconds":600})",
    }));
}

// A completion belongs to the night whose window it closes, however late the computer
// woke or started to write it; nights around it keep their own outcome.
TEST_F(ReportsData, ACompletionDatesTheNightItsWindowStartedIn) {
    struct Ev {
        const char* type;
        const char* local_time;  // in the case's zone
        json::Sorted payload;
    };
    auto started = [](const char* night, const char* at) {
        return Ev{"window_started", at, {{"night", night}, {"window", "21:00-06:00"}}};
    };
    auto completed = [](const char* at, bool clean, const char* ended = "normal") {
        return Ev{"window_completed", at, {{"clean", clean}, {"ended", ended}, {"locked_seconds", 0}, {"unverified", false}}};
    };
    auto violation = [](const char* at) {
        return Ev{"violation", at, {{"app_id", "code.exe"}, {"foreground_seconds", 181}}};
    };
    struct Case {
        const char* name;
        const char* zone;
        const char* night;  // the night the events are about
        std::vector<Ev> events;
        const char* status;
        std::optional<int> fall_hour;
    };
    const Case cases[] = {
        {"asleep from 23:30 to 08:00", kBerlin, "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), completed("2026-03-27T08:00:00", true)}, "clean", {}},
        {"a fall, then asleep until 08:00", kBerlin, "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), violation("2026-03-26T23:10:00"),
          completed("2026-03-27T08:00:00", false)},
         "fall", 23},
        {"restarted in the morning", kBerlin, "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), completed("2026-03-27T07:10:00", true, "after_gap")}, "clean",
         {}},
        {"booted in the morning after a fall", kBerlin, "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), violation("2026-03-27T01:40:00"),
          completed("2026-03-27T09:30:00", false, "after_gap")},
         "fall", 1},
        {"woke inside the window after midnight", kBerlin, "2026-03-26",
         {started("2026-03-26", "2026-03-27T01:00:00"), completed("2026-03-27T08:00:00", true)}, "clean", {}},
        {"completed at the planned end", kBerlin, "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), completed("2026-03-27T06:00:00", true)}, "clean", {}},
        // The clocks go forward at 02:00 that night.
        {"the spring night, a fall and a late wake", kBerlin, "2026-03-28",
         {started("2026-03-28", "2026-03-28T21:00:00"), violation("2026-03-29T03:30:00"),
          completed("2026-03-29T08:00:00", false)},
         "fall", 3},
        {"west of UTC, asleep until 08:00", "America/New_York", "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), violation("2026-03-26T22:15:00"),
          completed("2026-03-27T08:00:00", false)},
         "fall", 22},
        {"east of UTC, restarted at 11:00", kKolkata, "2026-03-26",
         {started("2026-03-26", "2026-03-26T21:00:00"), completed("2026-03-27T11:00:00", true, "after_gap")}, "clean",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM events");
        set_local_now(c.zone, "2026-03-31T12:00:00");
        for (const auto& e : c.events) log_event(e.type, local(c.zone, e.local_time), e.payload);

        const json::Ordered reply = reports(7);
        // The history begins with the case's night.
        ASSERT_FALSE(reply["nights"].empty());
        EXPECT_EQ(reply["nights"].front()["date"], c.night);
        EXPECT_EQ(reply["nights"].back()["date"], "2026-03-30");
        for (const auto& row : reply["nights"]) {
            SCOPED_TRACE(row.dump());
            if (row["date"] == c.night) {
                EXPECT_EQ(row["status"].get<std::string>(), c.status);
                if (c.fall_hour) {
                    EXPECT_EQ(row["fall_hour"], *c.fall_hour);
                } else {
                    EXPECT_TRUE(row["fall_hour"].is_null());
                }
            } else {
                // No other night got the completion.
                EXPECT_EQ(row["status"].get<std::string>(), "unverified");
            }
        }
    }
}

// Every night's window opens on a computer that slept through its start or its end: each
// outcome stays in its own row, and so does the streak.
TEST_F(ReportsData, AComputerAsleepFrom2330To0800EveryNight) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    for (int day = 25; day <= 30; ++day) {
        const std::string night = "2026-03-" + std::to_string(day);
        const std::string morning = "2026-03-" + std::to_string(day + 1);
        log_event("window_started", berlin(night + "T21:00:00"), {{"night", night}, {"window", "21:00-06:00"}});
        const bool fall = day == 27;
        if (fall) log_event("violation", berlin(night + "T23:20:00"), {{"app_id", "code.exe"}});
        log_event("window_completed", berlin(morning + "T08:00:00"),
                  {{"clean", !fall}, {"ended", "normal"}, {"locked_seconds", 0}, {"unverified", false}});
    }
    const json::Ordered reply = reports(7);
    std::vector<std::string> rows;
    for (const auto& row : reply["nights"])
        rows.push_back(row["date"].get<std::string>() + " " + row["status"].get<std::string>() + " " +
                       std::to_string(row["streak_at_night"].get<int>()));
    EXPECT_EQ(rows, (std::vector<std::string>{"2026-03-25 clean 1", "2026-03-26 clean 2", "2026-03-27 fall 0",
                                              "2026-03-28 clean 1", "2026-03-29 clean 2", "2026-03-30 clean 3"}));
}

TEST_F(ReportsData, TheDaysDecideTheNightsAndTheNightInProgressHasNoRow) {
    struct Case {
        const char* local_now;
        const char* start;
        const char* end;
        std::uint32_t days;
        std::size_t rows;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"2026-03-31T12:00:00", "21:00", "06:00", 0, 0, nullptr, nullptr},
        {"2026-03-31T12:00:00", "21:00", "06:00", 1, 0, nullptr, nullptr},
        {"2026-03-31T12:00:00", "21:00", "06:00", 7, 6, "2026-03-25", "2026-03-30"},
        {"2026-03-31T12:00:00", "21:00", "06:00", 120, 119, "2025-12-02", "2026-03-30"},
        // Inside the window, before and after midnight: tonight's night is not over.
        {"2026-03-31T23:00:00", "21:00", "06:00", 7, 6, "2026-03-25", "2026-03-30"},
        {"2026-04-01T03:00:00", "21:00", "06:00", 7, 6, "2026-03-25", "2026-03-30"},
        // A window that does not cross midnight and is over for today.
        {"2026-03-31T12:00:00", "01:00", "05:00", 7, 7, "2026-03-25", "2026-03-31"},
        {"2026-03-31T04:00:00", "01:00", "05:00", 7, 6, "2026-03-25", "2026-03-30"},
        // A daytime window, parsed leniently: tonight's night is the one in progress.
        {"2026-03-31T12:00:00", "7:5", "+22:00", 2, 1, "2026-03-30", "2026-03-30"},
    };
    set_local_now(kBerlin, "2025-06-01T12:00:00");
    first_window("2025-06-01");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local_now) + " " + c.start + "-" + c.end + " days " + std::to_string(c.days));
        set_local_now(kBerlin, c.local_now);
        set_view(c.start, c.end);
        const json::Ordered reply = reports(c.days);
        EXPECT_EQ(reply["downtime_start"], c.start);  // passed through as published
        ASSERT_EQ(reply["nights"].size(), c.rows);
        if (!c.rows) continue;
        EXPECT_EQ(reply["nights"].front()["date"], c.first);
        EXPECT_EQ(reply["nights"].back()["date"], c.last);
        EXPECT_EQ(reply["nights"].back()["status"], "unverified");
        EXPECT_EQ(reply["nights"].back()["streak_at_night"], reply["streak_current_days"]);
    }
}

TEST_F(ReportsData, UsageBoundsAreExactToTheSecond) {
    set_local_now(kBerlin, "2026-03-31T12:17:33.5");  // 10:17:33.5 UTC
    for (const char* hour : {"2026-03-28T09:00:00Z", "2026-03-28T10:00:00Z", "2026-03-28T11:00:00Z",
                             "2026-03-31T12:00:00Z", "2026-03-31T13:00:00Z"})
        add_usage(at(hour), "code.exe", 60);
    add_usage(at("2026-03-30T08:00:00Z"), "notion.exe", 0);  // no seconds: no row

    // days 0 counts as 1: from three days back to two hours ahead, to the second.
    const json::Ordered reply = reports(0);
    EXPECT_EQ(reply["now_local_hour"], 12);
    EXPECT_EQ(reply["now_local_minute"], 17);
    EXPECT_EQ(usage_texts(reply), (std::vector<std::string>{
        R"({"local_date":"2026-03-28","local_hour":12,"app_id":"code.exe","category":"Editors & IDEs","active_seconds":60})",
        R"({"local_date":"2026-03-31","local_hour":14,"app_id":"code.exe","category":"Editors & IDEs","active_seconds":60})",
    }));
    EXPECT_TRUE(reply["nights"].empty());
}

TEST_F(ReportsData, AnUnknownZoneIsUtc) {
    first_window("2026-03-20");
    desktop.set_zone("Nowhere/Atlantis");
    desktop.set_wall(at("2026-03-31T23:30:00Z"));
    add_usage(at("2026-03-31T23:00:00Z"), "code.exe", 60);
    const json::Ordered reply = reports(2);
    EXPECT_EQ(reply["tz"], "UTC");
    EXPECT_EQ(reply["today"], "2026-03-31");
    EXPECT_EQ(reply["now_local_hour"], 23);
    EXPECT_EQ(reply["usage_hours"].back()["local_hour"], 23);
    ASSERT_EQ(reply["nights"].size(), 1u);  // the 31st is in progress in UTC
    EXPECT_EQ(reply["nights"].front()["date"], "2026-03-30");
}

TEST_F(ReportsData, TheReplyKeepsItsKeyOrder) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    const CommandResult reply = invoke("get_reports_data", R"({"days":1})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, R"({"tz":"Europe/Berlin","today":"2026-03-31","now_local_hour":12,"now_local_minute":0,)"
                      R"("downtime_start":"21:00","downtime_end":"06:00","strict_mode":false,"streak_current_days":0,)"
                      R"("streak_longest_days":0,"usage_hours":[],"nights":[],"app_names":{}})");
}

TEST_F(ReportsData, RefusesDaysItCannotWalk) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    for (const char* days : {"3661", "4294967295"})
        EXPECT_EQ(describe(invoke("get_reports_data", std::string(R"({"days":)") + days + "}")),
                  "err invalid args `days` for command `get_reports_data`: days out of range");
    first_window("2010-01-01");
    EXPECT_EQ(reports(kMaxReportDays)["nights"].size(), kMaxReportDays - 1);

    // Ten years before the earliest instant the clock can hold.
    desktop.set_wall(at("1680-01-01T00:00:00Z"));
    EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":3660})")),
              "err invalid args `days` for command `get_reports_data`: days out of range");
}

TEST_F(ReportsData, TheDowntimeTextsMustBeTimesOfDay) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    for (const auto& [start, end] : std::vector<std::pair<std::string, std::string>>{
             {"24:00", "06:00"}, {"07:60", "06:00"}, {"21:00", "06:0a"}, {"21", "06:00"}, {"21:00", "-6:00"}}) {
        set_view(start, end);
        EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":7})")), "err invalid downtime window") << start << end;
    }
}

TEST(ParseHhMm, SplitsAtTheFirstColon) {
    using Parsed = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const std::pair<const char*, Parsed> cases[] = {
        {"21:00", Parsed{{21, 0}}},
        {"7:5", Parsed{{7, 5}}},
        {"+07:+05", Parsed{{7, 5}}},
        {"24:60", Parsed{{24, 60}}},  // ranges are the caller's
        {"4294967295:0", Parsed{{4294967295u, 0}}},
        {"4294967296:0", std::nullopt},
        {"07:05:00", std::nullopt},
        {" 7:05", std::nullopt},
        {"7 :05", std::nullopt},
        {"-7:05", std::nullopt},
        {"++7:05", std::nullopt},
        {"+:05", std::nullopt},
        {"7:", std::nullopt},
        {"705", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_hh_mm(text), expected) << text;
}

TEST_F(ReportsData, FailuresOfTheReads) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    // A usage row the reader refuses: the database's own message.
    exec("INSERT INTO app_usage_hourly VALUES ('2026-03-30T10:00:00Z', 'code.exe', 'UTC', -5, 0)");
    const CommandResult bad_usage = invoke("get_reports_data", R"({"days":7})");
    ASSERT_FALSE(bad_usage);
    EXPECT_FALSE(bad_usage.error().starts_with("Database error")) << bad_usage.error();
    EXPECT_EQ(bad_usage.error(), "Integer -5 out of range at index 3");
    exec("DELETE FROM app_usage_hourly");

    // Unreadable names: no names, no error.
    exec("INSERT INTO app_names VALUES ('code.exe', x'00', 'x')");
    log_event("grace_started", berlin("2026-03-30T23:00:00"), {{"app_id", "code.exe"}});
    const json::Ordered reply = reports(7);
    EXPECT_EQ(reply["app_names"].dump(), "{}");
    EXPECT_EQ(reply["nights"].back()["late_app"], "code.exe");
    EXPECT_TRUE(reply["nights"].back()["late_app_name"].is_null());

    // The event history: the event log's text.
    exec("DROP TABLE events");
    EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":7})")), "err Database error: no such table: events");
}

TEST_F(ReportsData, TheReaderConnectionOpensOnFirstUseAndAFailedOpenIsRetried) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    auto opened = [&] {
        auto has = reader->with([](std::optional<EventLog>& l) { return l.has_value(); });
        return has && *has;
    };
    EXPECT_FALSE(opened());

    // A handle whose data folder does not exist yet.
    const auto missing = dir.path() / "later";
    auto [tx, rx] = make_channel<DriverCommand>();
    store_handle(*app_state, DriverHandle{std::move(tx), missing, published, reader});
    EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":7})")), "err Database error: unable to open database file");
    EXPECT_FALSE(opened());
    std::filesystem::create_directory(missing);
    EXPECT_TRUE(invoke("get_reports_data", R"({"days":7})"));
    EXPECT_TRUE(opened());
    EXPECT_TRUE(std::filesystem::exists(missing / "events.db"));


    // A folder whose name is not UTF-8.
    auto [tx2, rx2] = make_channel<DriverCommand>();
    auto fresh = std::make_shared<UsageReader>();
    store_handle(*app_state, DriverHandle{std::move(tx2), dir.path() / "bad-\xff-dir", published, fresh});
    EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":7})")), "err Invalid path to event log");
    EXPECT_EQ(describe(invoke("get_local_usage_summary", R"({"days":7})")), "err Invalid path to event log");
}

TEST_F(ReportsData, WithoutADriverOrWithAPoisonedReader) {
    set_local_now(kBerlin, "2026-03-31T12:00:00");
    EXPECT_THROW((void)reader->with([](std::optional<EventLog>&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":7})")), "err usage reader lock poisoned");
    EXPECT_EQ(describe(invoke("get_local_usage_summary", R"({"days":7})")), "err usage reader lock poisoned");

    (void)app_state->driver.with([](std::optional<DriverHandle>& h) { h.reset(); });
    EXPECT_EQ(describe(invoke("get_reports_data", R"({"days":7})")), "err Driver not initialized");
    EXPECT_EQ(describe(invoke("get_local_usage_summary", R"({"days":7})")), "err Driver not initialized");
}

}  // namespace
}  // namespace dw::test
