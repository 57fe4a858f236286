// The reports window, opened from the tray menu, shows the nights and applications of a
// fall and a kept night on its tabs.
#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, TheReportsWindowShowsTheNightsAndApplications) {
    link();
    launch("2026-12-15T20:01:00Z");  // Tuesday 21:01 in Berlin
    // The editor stays past the grace period: a fall.
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    // Twenty minutes of work in it, the user's input fresh all along.
    for (int minute = 0; minute < 20; ++minute) {
        desktop_do({{"command", "idle"}, {"seconds", 0}});
        advance(60s);
    }
    ASSERT_TRUE(wait_text(popover(), {"Streak lost."}));
    // Then a kept night, with the browser in front. The computer sleeps through the
    // nights and wakes just before six.
    front(kBrowserPath, "Firefox");
    sleep_for(8h + 37min);  // Wednesday 05:58
    advance(3min);
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));
    advance(15h);  // 21:01
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    sleep_for(8h + 57min);  // Thursday 05:58
    advance(3min);
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));
    // The account counts the kept night; the next profile pass brings the streak.
    keep_night_on_account(1);
    advance(16min);
    ASSERT_TRUE(wait_text(popover(), {"1 night streak"}));

    // The popover closed, the tray menu's second item.
    open_popover();
    {
        auto icon = tray_icon();
        ASSERT_TRUE(icon);
        dw::test::click(desktop.x(), icon->x + icon->width / 2, icon->y + icon->height / 2, 1);
        ASSERT_TRUE(wait_until([&] { return !popover_shown(); }, kStepLimit));
    }
    auto icon = tray_icon();
    ASSERT_TRUE(icon);
    dw::test::click(desktop.x(), icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
    ASSERT_TRUE(wait_until([&] {
        for (const XWindow& w : windows_of_process(desktop.x(), pid()))
            if (w.override_redirect && w.viewable && w.height > 40) return true;
        return false;
    }, kStepLimit));
    press_key(desktop.x(), "Down");
    press_key(desktop.x(), "Down");
    press_key(desktop.x(), "Return");
    ASSERT_TRUE(wait_until([&] { auto w = window_with_role("reports"); return w && w->viewable; }, kStepLimit));
    ASSERT_TRUE(wait_text(reports(), {"Overview", "Current streak", "best 1", "1 fall."}));
    shot("reports", "overview");

    struct Tab {
        const char* label;
        std::vector<std::string> shows;
    };
    const std::vector<Tab> tabs = {
        {"Nights", {"Night log", "clean nights, last 90", "Fall ·"}},
        {"Apps", {"Visual Studio Code"}},
        {"Streak", {"Streak"}},
        {"Week", {"THIS WEEK", "Active days"}},
    };
    for (const auto& tab : tabs) {
        click_text(reports(), "reports", "[role=tab]", tab.label);
        ASSERT_TRUE(wait_text(reports(), tab.shows)) << tab.label;
        shot("reports", tab.label);
    }
}

}  // namespace
}  // namespace dw::test
