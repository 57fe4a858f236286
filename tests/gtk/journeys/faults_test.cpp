// Faults during a night: the peer stops answering (the page keeps enforcing and shows
// that the settings wait to sync), and the program is killed and started again inside
// the window (the countdown goes on where it was); the user reads the event log with the
// sqlite3 tool while the program records, and the program is killed after it.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, WithThePeerGoneTheNightIsStillEnforcedAndSyncsLater) {
    link();
    launch("2026-12-16T19:50:00Z");  // 20:50 in Berlin
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));

    stop_peer();
    // A change of the grace period cannot reach the account.
    open_settings();
    click(popover(), "main", "label[for='grace-120']");
    ASSERT_TRUE(wait_text(popover(), {"Offline — will sync"}));
    shot("main", "offline");
    click(popover(), "main", "#settingsBackBtn");

    // The night goes on without the server: countdown, then the fall.
    advance(11min);  // 21:01
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    ASSERT_TRUE(run_loop_until([&] { return countdown().value_or(0) > 60; }, kStepLimit));
    EXPECT_LE(countdown().value_or(-1), 120);
    advance(125s);
    ASSERT_TRUE(wait_text(popover(), {"Streak lost.", "NIGHTS SINCE LAST INCIDENT"}));
    shot("main", "nabbed-offline");

    // The peer answers again: the fall and the grace period reach the account.
    start_peer();
    advance(2min);
    EXPECT_TRUE(wait_until([&] {
        auto types = peer_event_types();
        return std::find(types.begin(), types.end(), "violation") != types.end();
    }, kStepLimit)) << "the fall did not reach the account";
}

TEST_F(Journey, KilledInsideTheWindowTheCountdownGoesOnWhereItWas) {
    link();
    launch("2026-12-16T20:01:00Z");  // 21:01 in Berlin
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    advance(90s);
    ASSERT_TRUE(run_loop_until([&] {
        auto left = countdown();
        return left && *left <= 210;
    }, kStepLimit));
    const int before = countdown().value_or(-1);
    shot("main", "before-kill");
    const std::string wall = wall_now();

    kill_program();
    launch(wall);
    front(kEditorPath, "Visual Studio Code");
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    ASSERT_TRUE(run_loop_until([&] { return countdown().has_value(); }, kStepLimit));
    const int after = countdown().value_or(-1);
    EXPECT_LE(after, before);
    EXPECT_GT(after, before - 30) << "the countdown did not go on from " << before;
    shot("main", "after-restart");
}

// What `sqlite3 DB SQL` prints, as a user runs it beside the program.
std::string sqlite3_tool(const std::filesystem::path& db, const std::string& sql) {
    const std::string command = "sqlite3 '" + db.string() + "' '" + sql + "' 2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> tool(popen(command.c_str(), "r"), &pclose);
    if (!tool) return "cannot run sqlite3";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, tool.get())) out += buffer;
    return out;
}

std::vector<std::string> event_types(const std::filesystem::path& db) {
    std::vector<std::string> types;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return types;
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> log(raw, &sqlite3_close);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(log.get(), "SELECT type FROM events ORDER BY seq", -1, &st, nullptr) != SQLITE_OK) return types;
    while (sqlite3_step(st) == SQLITE_ROW) types.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return types;
}

TEST_F(Journey, ARowRecordedAfterTheUserReadTheLogSurvivesAKill) {
    link();
    launch("2026-12-16T19:58:00Z");  // 20:58 in Berlin, two minutes before the window
    open_popover();
    // The week card has its figures: the reports' own connection to events.db is open.
    ASSERT_TRUE(wait_text(popover(), {"Tracking starts now."}));
    const auto db = data.path() / "events.db";
    const std::string read = sqlite3_tool(db, "SELECT count(*) FROM events");
    EXPECT_TRUE(!read.empty() && read.find_first_not_of("0123456789\n") == std::string::npos) << read;

    advance(3min);
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    shot("main", "grace");
    kill_program();

    const auto types = event_types(db);
    for (const char* type : {"window_started", "grace_started"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type << " lost";
}

}  // namespace
}  // namespace dw::test
