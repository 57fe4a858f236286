// A night: a watched editor inside the window starts the countdown, an unwatched
// application pauses it, it runs out and the fall is shown and reaches the account; the
// next night is kept and the streak grows.
#include <algorithm>

#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

class Night : public Journey {
protected:
    // Waits until the ring shows at most `seconds` (and more than `floor`).
    bool countdown_within(int floor, int seconds) {
        return run_loop_until([&] {
            auto left = countdown();
            return left && *left <= seconds && *left > floor;
        }, kStepLimit);
    }
};

TEST_F(Night, TheCountdownRunsPausesRunsOutAndTheNextNightIsKept) {
    link();
    launch("2026-12-16T19:58:00Z");  // 20:58 in Berlin
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM", "0 night streak"}));
    shot("main", "resting");

    // 21:01: the window is open; the editor comes to the front.
    advance(3min);
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you (5 min grace)"}));
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew.", "I'm closing it, I swear", "Override (2)",
                                      "Curfew active · you are being watched"}));
    ASSERT_TRUE(countdown_within(240, 300)) << text(popover());
    shot("main", "grace");

    // A minute later the ring has run down by a minute.
    advance(60s);
    ASSERT_TRUE(countdown_within(180, 240)) << countdown().value_or(-1);
    shot("main", "grace-later");

    // Closed and opened again while the clock stands nearly still, so that no tick comes:
    // the popover shows the seconds that passed while it was closed as it opens.
    desktop_do({{"command", "rate"}, {"rate", 0.001}});
    const int before_hiding = countdown().value_or(-1);
    hide_popover();
    advance(30s);
    ASSERT_TRUE(wait_until([&] {
        const auto status = popover().evaluate("window.__duskwatch.invoke('get_status')");
        if (!status || !status->is_object() || !(*status)["grace_remaining_seconds"].is_number()) return false;
        return (*status)["grace_remaining_seconds"].get<int>() <= before_hiding - 30;
    }, kStepLimit)) << "the countdown did not move";
    open_popover();
    EXPECT_TRUE(wait_until([&] {
        auto left = countdown();
        return left && *left <= before_hiding - 30;
    }, 5s)) << countdown().value_or(-1) << " shown, " << before_hiding << " before";
    EXPECT_GT(countdown().value_or(-1), before_hiding - 35);
    desktop_do({{"command", "rate"}, {"rate", 1}});
    const int before_pause = countdown().value_or(-1);

    // An unwatched application in front pauses it: the home view, still watching.
    front(kBrowserPath, "Firefox");
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you", "NIGHT STREAK"}));
    shot("main", "paused");
    advance(1min);

    // Back to the editor: the countdown goes on from where it stopped, then runs out.
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(countdown_within(before_pause - 30, before_pause)) << countdown().value_or(-1);
    advance(std::chrono::seconds(before_pause + 5));
    ASSERT_TRUE(wait_text(popover(), {"Streak lost.", "NIGHTS SINCE LAST INCIDENT", "Dusk watch · posted to the blotter",
                                      "See you at 6:00 AM."}));
    shot("main", "nabbed");
    EXPECT_TRUE(wait_until([&] {
        auto types = peer_event_types();
        return std::find(types.begin(), types.end(), "violation") != types.end();
    }, kStepLimit)) << "the fall did not reach the account";

    // Morning, then the next night with nothing watched in front.
    front(kBrowserPath, "Firefox");
    advance(9h);  // 06:11
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));
    advance(15h);  // 21:11
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    advance(9h);  // 06:11
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));
    // The account counts the kept night; the next profile pass brings the streak.
    keep_night_on_account(1);
    advance(16min);
    ASSERT_TRUE(wait_text(popover(), {"1 night streak"}));
    shot("main", "kept");
    EXPECT_TRUE(wait_until([&] {
        auto types = peer_event_types();
        return std::count(types.begin(), types.end(), "window_completed") == 2;
    }, kStepLimit));
}

}  // namespace
}  // namespace dw::test
