// Overrides during the countdown and the pause for tonight, with the limits the page shows
// for them: two overrides a month, four pauses.
#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, OverridesAndThePauseForTonightUntilNoneAreLeft) {
    link();
    launch("2026-12-16T20:01:00Z");  // 21:01 in Berlin, inside the window
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you", "2 overrides left this month · 4 pauses left this month"}));

    // Two overrides, each granted during a countdown; the second leaves none.
    for (const char* left : {"1 override left this month", "0 overrides left this month"}) {
        front(kEditorPath, "Visual Studio Code");
        ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
        const std::string button = eval(popover(), "document.querySelector('#overrideBtn').innerText");
        shot("main", "grace-" + button.substr(button.find('(') + 1, 1));
        open_popover();
        click(popover(), "main", "#overrideBtn");
        ASSERT_TRUE(wait_text(popover(), {"Override active", "clear for 30 more min", left}));
        shot("main", std::string("override-") + left[0]);
        // The override ends half an hour later; the editor is still in front.
        advance(31min);
    }
    // The countdown again, with the override button spent.
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew.", "Override (0)"}));
    EXPECT_EQ(eval(popover(), "document.querySelector('#overrideBtn').disabled"), true);
    shot("main", "grace-no-override");

    // The editor goes, for longer than a paused countdown is kept; the home view offers
    // the pause for tonight.
    front(kBrowserPath, "Firefox");
    ASSERT_TRUE(wait_text(popover(), {"Pause today"}));
    advance(3min);
    click(popover(), "main", "#pauseBtn");
    ASSERT_TRUE(wait_text(popover(), {"Pause detection for tonight?", "You have 4 of 4 pauses left this month."}));
    shot("main", "pause-confirm");
    click(popover(), "main", "#confirmPauseBtn");
    ASSERT_TRUE(wait_text(popover(), {"✓ Paused today", "0 overrides left this month · 3 pauses left this month"}));
    shot("main", "paused");

    // Paused: the editor starts no countdown tonight.
    front(kEditorPath, "Visual Studio Code");
    advance(10min);
    ASSERT_TRUE(wait_text(popover(), {"✓ Paused today"}));
    EXPECT_EQ(eval(popover(), "document.querySelector('#graceRing')"), nullptr);
}

}  // namespace
}  // namespace dw::test
