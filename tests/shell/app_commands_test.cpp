// The four commands that run on the main thread.
#include <gtest/gtest.h>

#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {
namespace {

class MainThreadCommands : public ShellTest {
protected:
    // A 1920 x 1080 screen with a 40-pixel task bar at the bottom.
    const Monitor screen{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}};
};

TEST_F(MainThreadCommands, QuitAsksTheLoopToExitAndEndsAtOnceWhenItCannot) {
    EXPECT_EQ(describe(invoke("quit_app")), "ok null");
    EXPECT_EQ(shell->calls_of("request_exit"), std::vector<std::string>{"request_exit 0"});
    EXPECT_TRUE(shell->calls_of("exit_now").empty());

    shell->clear_calls();
    shell->fail("request_exit", "event loop closed");
    EXPECT_EQ(describe(invoke("quit_app")), "ok null");
    EXPECT_EQ(shell->calls_of("exit_now"), std::vector<std::string>{"exit_now 0"});
}

TEST_F(MainThreadCommands, RepositionMovesOnlyAVisiblePopover) {
    shell->set_monitors({screen});
    auto main = shell->add_window("main", {{1700, 900}, {320, 480}}, false);
    app->positioner().record_tray_rect({1800, 1040, 24, 40});

    EXPECT_EQ(describe(invoke("reposition_popover")), "ok null");
    EXPECT_TRUE(shell->calls_of("main.set_position").empty());
    EXPECT_EQ(main->position(), (PhysicalPosition{1700, 900}));

    // Visible: centred above the icon (x = 1800 + 12 - 160), then pulled inside the
    // work area's right edge (1920 - 320).
    main->set_visible(true);
    EXPECT_EQ(describe(invoke("reposition_popover")), "ok null");
    EXPECT_EQ(main->position(), (PhysicalPosition{1600, 560}));

    // A failed visibility question leaves it alone.
    shell->clear_calls();
    shell->fail("main.is_visible");
    EXPECT_EQ(describe(invoke("reposition_popover")), "ok null");
    EXPECT_TRUE(shell->calls_of("main.set_position").empty());
    EXPECT_TRUE(shell->off_main_calls().empty());
}

TEST_F(MainThreadCommands, RepositionWithoutAPopoverAnswersNull) {
    EXPECT_EQ(describe(invoke("reposition_popover")), "ok null");
}

TEST_F(MainThreadCommands, LaunchAtLoginAnswersTheStateThatHoldsAfterTheChange) {
    EXPECT_EQ(describe(invoke("set_launch_at_login", R"({"enabled":true})")), "ok true");
    EXPECT_TRUE(shell->autostart_enabled());
    EXPECT_EQ(describe(invoke("get_launch_at_login")), "ok true");
    EXPECT_EQ(describe(invoke("set_launch_at_login", R"({"enabled":false})")), "ok false");
    EXPECT_FALSE(shell->autostart_enabled());

    // Switched off in the system's start-up settings: the request succeeds, the state
    // read back is off.
    shell->set_autostart_overruled(true);
    EXPECT_EQ(describe(invoke("set_launch_at_login", R"({"enabled":true})")), "ok false");
}

TEST_F(MainThreadCommands, AutostartFailuresAreThePlugInsTexts) {
    shell->fail("autostart.is_enabled", "no autostart folder");
    EXPECT_EQ(describe(invoke("get_launch_at_login")), "err no autostart folder");

    shell->heal("autostart.is_enabled");
    shell->fail("autostart.enable", "permission denied writing the entry");
    shell->clear_calls();
    EXPECT_EQ(describe(invoke("set_launch_at_login", R"({"enabled":true})")),
              "err permission denied writing the entry");
    EXPECT_TRUE(shell->calls_of("autostart.is_enabled").empty());  // not queried after a failed change

    shell->fail("autostart.is_enabled", "read back failed");
    EXPECT_EQ(describe(invoke("set_launch_at_login", R"({"enabled":false})")), "err read back failed");
}

}  // namespace
}  // namespace dw::test
