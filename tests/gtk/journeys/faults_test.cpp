// Faults during a night: the peer stops answering (the page keeps enforcing and shows
// that the settings wait to sync), and the program is killed and started again inside
// the window (the countdown goes on where it was).
#include <algorithm>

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

}  // namespace
}  // namespace dw::test
