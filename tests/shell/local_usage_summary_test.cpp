// get_local_usage_summary through the dispatcher, under the virtual clock: the week from
// Monday, the fixed late-night hours, the top applications and their display names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/shell/local_usage_summary.hpp"
#include "tests/shell/support/reports_fixture.hpp"
#include "tests/support/instants.hpp"
#include "winapi/simulator.hpp"

namespace dw::test {
namespace {

std::vector<std::string> texts(const json::Ordered& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.dump());
    return out;
}

using LocalUsageSummaryTest = ReportsTest;

TEST_F(LocalUsageSummaryTest, TheWeekFromMondayWithItsLateNights) {
    set_local_now(kBerlin, "2026-04-01T10:00:00");  // a Wednesday, 08:00 UTC
    add_usage(at("2026-03-29T21:00:00Z"), "sunday.exe", 500);  // Sunday 23:00: read, not counted
    add_usage(at("2026-03-30T18:00:00Z"), "code.exe", 1000);   // Monday 20:00: day
    add_usage(at("2026-03-30T19:00:00Z"), "code.exe", 200);    // Monday 21:00: late
    add_usage(at("2026-03-31T03:00:00Z"), "wt.exe", 300);      // Tuesday 05:00: late
    add_usage(at("2026-03-31T04:00:00Z"), "wt.exe", 100);      // Tuesday 06:00: day
    add_usage(at("2026-04-01T07:00:00Z"), "cursor.exe", 50);   // today 09:00
    add_usage(at("2026-04-01T09:00:00Z"), "cursor.exe", 70);   // an hour ahead: outside the range

    const CommandResult reply = invoke("get_local_usage_summary", R"({"days":7})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply,
              R"({"days":[{"local_date":"2026-03-30","active_seconds":1200,"late_night_seconds":200},)"
              R"({"local_date":"2026-03-31","active_seconds":400,"late_night_seconds":300},)"
              R"({"local_date":"2026-04-01","active_seconds":50,"late_night_seconds":0}],)"
              R"("top_apps":[{"app_id":"code.exe","category":"Editors & IDEs","active_seconds":1200},)"
              R"({"app_id":"wt.exe","category":"Other","active_seconds":400},)"
              R"({"app_id":"cursor.exe","category":"Editors & IDEs","active_seconds":50}],)"
              R"("total_active_seconds":1650,"tz":"Europe/Berlin"})");
    // The argument is checked but not used.
    for (const char* days : {"0", "365"})
        EXPECT_EQ(describe(invoke("get_local_usage_summary", std::string(R"({"days":)") + days + "}")), describe(reply))
            << days;
}

TEST_F(LocalUsageSummaryTest, MondayToSundayAndAnEmptyWeek) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"2026-03-30T00:00:00", {"2026-03-30"}},
        {"2026-04-05T23:59:59", {"2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02", "2026-04-03",
                                 "2026-04-04", "2026-04-05"}},
    };
    for (const auto& [now, dates] : cases) {
        SCOPED_TRACE(now);
        set_local_now(kBerlin, now);
        const json::Ordered reply = summary();
        std::vector<std::string> got;
        for (const auto& day : reply["days"]) {
            got.push_back(day["local_date"]);
            EXPECT_EQ(day["active_seconds"], 0);
            EXPECT_EQ(day["late_night_seconds"], 0);
        }
        EXPECT_EQ(got, dates);
        EXPECT_TRUE(reply["top_apps"].empty());
        EXPECT_EQ(reply["total_active_seconds"], 0);
    }
}

TEST_F(LocalUsageSummaryTest, HalfHourBucketsAreClassifiedByTheirStart) {
    set_local_now(kKolkata, "2026-04-01T12:00:00");
    add_usage(at("2026-03-30T15:00:00Z"), "code.exe", 1);  // 20:30: day
    add_usage(at("2026-03-30T16:00:00Z"), "code.exe", 2);  // 21:30: late
    add_usage(at("2026-03-31T00:00:00Z"), "code.exe", 4);  // 05:30: late
    add_usage(at("2026-03-31T01:00:00Z"), "code.exe", 8);  // 06:30: day
    const json::Ordered reply = summary();
    EXPECT_EQ(reply["tz"], kKolkata);
    EXPECT_EQ(texts(reply["days"]), (std::vector<std::string>{
        R"({"local_date":"2026-03-30","active_seconds":3,"late_night_seconds":2})",
        R"({"local_date":"2026-03-31","active_seconds":12,"late_night_seconds":4})",
        R"({"local_date":"2026-04-01","active_seconds":0,"late_night_seconds":0})",
    }));
}

TEST_F(LocalUsageSummaryTest, TopTenBySecondsThenByIdAndSaturatingSums) {
    set_local_now(kBerlin, "2026-04-01T10:00:00");
    std::vector<std::string> apps{"Zed.exe"};  // upper case sorts first, byte by byte
    for (int i = 1; i <= 10; ++i) apps.push_back("app" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".exe");
    for (const auto& app : apps) add_usage(at("2026-03-31T10:00:00Z"), app, app == "app05.exe" ? 300 : 100);
    json::Ordered reply = summary();
    std::vector<std::string> order;
    for (const auto& app : reply["top_apps"]) order.push_back(app["app_id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"app05.exe", "Zed.exe", "app01.exe", "app02.exe", "app03.exe",
                                               "app04.exe", "app06.exe", "app07.exe", "app08.exe", "app09.exe"}));

    // Rows far beyond what the driver stores: the sums stop at the largest value.
    exec("DELETE FROM app_usage_hourly");
    exec("INSERT INTO app_usage_hourly VALUES ('2026-03-30T20:00:00Z', 'code.exe', 'UTC', 4294967295, 0),"
         "('2026-03-30T21:00:00Z', 'code.exe', 'UTC', 4294967295, 0),"
         "('2026-03-31T10:00:00Z', 'wt.exe', 'UTC', 7, 0)");
    reply = summary();
    EXPECT_EQ(texts(reply["days"])[0], R"({"local_date":"2026-03-30","active_seconds":4294967295,"late_night_seconds":4294967295})");
    EXPECT_EQ(reply["top_apps"][0]["active_seconds"], 4294967295u);
    EXPECT_EQ(reply["top_apps"][1]["active_seconds"], 7);
    EXPECT_EQ(reply["total_active_seconds"], 4294967295u);
}

TEST_F(LocalUsageSummaryTest, DisplayNamesFromTheTableThenTheRegistryStoredForNextTime) {
    set_local_now(kBerlin, "2026-04-01T10:00:00");
    using sim::RegistryRoot;
    for (const char* app : {"a.exe", "b.exe", "c.exe", "d.exe", "e.exe"}) add_usage(at("2026-03-31T10:00:00Z"), app, 10);
    // a.exe: an empty stored name is kept, the registry is not asked.
    set_name("a.exe", "");
    desktop.set_app_path(RegistryRoot::LocalMachine, "a.exe", "C:\\A\\a.exe");
    desktop.set_version_info("C:\\A\\a.exe", sim::VersionInfo::with_description("A Tool"));
    // b.exe: the machine's entry before the user's.
    desktop.set_app_path(RegistryRoot::LocalMachine, "b.exe", "C:\\Machine\\b.exe");
    desktop.set_app_path(RegistryRoot::CurrentUser, "b.exe", "C:\\User\\b.exe");
    desktop.set_version_info("C:\\Machine\\b.exe", sim::VersionInfo::with_description("B for the machine"));
    desktop.set_version_info("C:\\User\\b.exe", sim::VersionInfo::with_description("B for the user"));
    // c.exe: a quoted path.
    desktop.set_app_path(RegistryRoot::CurrentUser, "c.exe", "\"C:\\Program Files\\C\\c.exe\"");
    desktop.set_version_info("C:\\Program Files\\C\\c.exe", sim::VersionInfo::with_description("C Tool"));
    // d.exe: the machine's file has no description; the user's entry is not tried.
    desktop.set_app_path(RegistryRoot::LocalMachine, "d.exe", "C:\\Machine\\d.exe");
    desktop.set_app_path(RegistryRoot::CurrentUser, "d.exe", "C:\\User\\d.exe");
    desktop.set_version_info("C:\\User\\d.exe", sim::VersionInfo::with_description("D for the user"));
    // e.exe: registered nowhere.

    const std::vector<std::string> expected{
        R"({"app_id":"a.exe","category":"Other","active_seconds":10,"display_name":""})",
        R"({"app_id":"b.exe","category":"Other","active_seconds":10,"display_name":"B for the machine"})",
        R"({"app_id":"c.exe","category":"Other","active_seconds":10,"display_name":"C Tool"})",
        R"({"app_id":"d.exe","category":"Other","active_seconds":10})",
        R"({"app_id":"e.exe","category":"Other","active_seconds":10})",
    };
    EXPECT_EQ(texts(summary()["top_apps"]), expected);
    auto names = load_app_names(*log);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::unordered_map<std::string, std::string>{
                          {"a.exe", ""}, {"b.exe", "B for the machine"}, {"c.exe", "C Tool"}}));

    // The next call reads the stored names: the registry and the files are not needed.
    for (const char* app : {"a.exe", "b.exe", "c.exe", "d.exe"}) {
        desktop.remove_app_path(RegistryRoot::LocalMachine, app);
        desktop.remove_app_path(RegistryRoot::CurrentUser, app);
    }
    desktop.fail(sim::Api::GetFileVersionInfoSizeW);
    EXPECT_EQ(texts(summary()["top_apps"]), expected);
}

}  // namespace
}  // namespace dw::test
