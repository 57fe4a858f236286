// Sign-out from the account pane returns the popover to the sign-in; a new pairing
// starts monitoring again.
#include "testpeer/pairing_control.hpp"
#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, SigningOutAndPairingAgainMonitorsAgain) {
    link();
    launch("2026-12-16T12:00:00Z");
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM"}));
    open_settings("account");
    ASSERT_TRUE(wait_text(popover(), {"Hold to disconnect"}));
    shot("main", "account");

    // The user holds the button down until it lets go of the account.
    auto hold = element_point(popover(), "main", "#disconnectHoldBtn");
    ASSERT_TRUE(hold);
    press_button(desktop.x(), hold->x, hold->y);
    const bool disconnecting = run_loop_until([&] {
        const std::string shown = text(popover());
        return shown.find("Disconnecting…") != std::string::npos || shown.find("Not signed in") != std::string::npos;
    }, kStepLimit);
    release_button(desktop.x());
    ASSERT_TRUE(disconnecting) << text(popover());
    ASSERT_TRUE(wait_text(popover(), {"Not signed in", "Sign in or create account"}));
    shot("main", "signed-out");
    EXPECT_FALSE(std::filesystem::exists(data.path() / "credentials.json"));

    // A new pairing, approved on the peer, and the driver watches again.
    const auto opened = desktop.opened_urls().size();
    click(popover(), "main", "#signInBtn");
    ASSERT_TRUE(wait_until([&] { return desktop.opened_urls().size() > opened; }, kStepLimit)) << text(popover());
    const auto code = testpeer::pairing_code_from_url(desktop.opened_urls().back());
    ASSERT_TRUE(code);
    ASSERT_TRUE(testpeer::approve_pending_pairing(peer->store(), *code).value_or(std::nullopt));
    ASSERT_TRUE(wait_text(popover(), {"Resting · curfew at 9:00 PM", "NIGHT STREAK"}));
    advance(9h);  // 22:00
    ASSERT_TRUE(wait_text(popover(), {"Curfew · watching you"}));
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    shot("main", "watching-again");
}

}  // namespace
}  // namespace dw::test
