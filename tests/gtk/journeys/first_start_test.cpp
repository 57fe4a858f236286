// The first start: only the tray icon; the popover asks for a sign-in, which opens the
// peer's pairing page in the browser; approving it there brings the home view.
#include "testpeer/pairing_control.hpp"
#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

TEST_F(Journey, FirstStartSignsInThroughTheBrowserAndShowsHome) {
    launch("2026-12-16T12:00:00Z");

    // Nothing but the icon is on the screen.
    for (const XWindow& w : windows_of_process(desktop.x(), pid()))
        EXPECT_TRUE(!w.viewable || w.embedded) << "a visible window " << w.role;
    save_screenshot("journey-FirstStart-tray", 1280 - 200, 0, 200, 40);

    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Not signed in", "Sign in required", "Sign in or create account"}));
    shot("main", "sign-in");

    // The desktop is the test process's: a test before this one may have opened pages.
    const auto opened = desktop.opened_urls().size();
    click(popover(), "main", "#signInBtn");
    ASSERT_TRUE(wait_until([&] { return desktop.opened_urls().size() > opened; }, kStepLimit)) << text(popover());
    const std::string pair_url = desktop.opened_urls().back();
    EXPECT_TRUE(pair_url.starts_with(peer->base_url() + "/pair/")) << pair_url;
    ASSERT_TRUE(wait_text(popover(), {"Waiting for you to approve in the browser", "Open the page again", "Cancel"}));
    shot("main", "waiting");

    // The user presses Approve on the peer's page.
    const auto code = testpeer::pairing_code_from_url(pair_url);
    ASSERT_TRUE(code) << pair_url;
    auto approved = testpeer::approve_pending_pairing(peer->store(), *code);
    ASSERT_TRUE(approved && *approved);

    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"NIGHT STREAK", "Tonight's cutoff", "9:00 PM → 6:00 AM", "THIS WEEK",
                                      "Pause today", "2 overrides left this month · 4 pauses left this month"}));
    EXPECT_EQ(eval(popover(), "document.querySelector('.bigstat .sr-only')?.textContent"), "0 night streak");
    shot("main", "home");
    EXPECT_EQ(eval(popover(), "document.querySelector('.sign-in-box')"), nullptr);
}

}  // namespace
}  // namespace dw::test
