// The tray icon, its menu, the popover's close and focus handling and the reports window.
#include <gtest/gtest.h>

#include <functional>

#include "desktop/shell/setup_app.hpp"
#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;
using Kind = TrayIconEvent::Kind;

struct VirtualMonotonic {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
    MonotonicNow clock() const {
        return [now = now] { return *now; };
    }
};

class Tray : public ShellTest {
protected:
    static ApplicationOptions options(const VirtualMonotonic& time) {
        ApplicationOptions o;
        o.monotonic_now = time.clock();
        return o;
    }
    Tray() : ShellTest(options(time_)) {
        shell->set_monitors({screen});
        main = shell->add_window("main", {{0, 0}, {320, 480}}, false);
        EXPECT_TRUE(run_setup());
    }

    void release(TrayRect rect = {1800, 1040, 24, 40}) {
        shell->tray_event({Kind::Click, MouseButton::Left, ButtonState::Up, rect});
    }
    void press(TrayRect rect = {1800, 1040, 24, 40}) {
        shell->tray_event({Kind::Click, MouseButton::Left, ButtonState::Down, rect});
    }
    void advance(std::chrono::milliseconds d) { *time_.now += d; }
    // Focus leaves the popover; the check runs after the pending events.
    void lose_focus() {
        main->fire(WindowEvent::Kind::FocusLost);
        shell->loop().drain();
    }

    static inline VirtualMonotonic time_;
    const Monitor screen{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}};
    std::shared_ptr<FakeWindow> main;
};

TEST_F(Tray, ALeftReleaseShowsThePopoverAboveTheIconAndTheNextHidesIt) {
    release();
    EXPECT_TRUE(main->visible());
    EXPECT_TRUE(main->focused());
    EXPECT_EQ(main->position(), (PhysicalPosition{1600, 560}));  // centred, then inside the right edge

    release();
    EXPECT_FALSE(main->visible());
    EXPECT_TRUE(shell->off_main_calls().empty());
}

TEST_F(Tray, OtherEventsOnlyRecordTheIconsPlace) {
    struct Case {
        const char* name;
        TrayIconEvent event;
        bool records;
    };
    const TrayRect top{900, 0, 24, 24};
    for (const auto& c : {
             Case{"press", {Kind::Click, MouseButton::Left, ButtonState::Down, top}, true},
             Case{"right release", {Kind::Click, MouseButton::Right, ButtonState::Up, top}, true},
             Case{"middle release", {Kind::Click, MouseButton::Middle, ButtonState::Up, top}, true},
             Case{"enter", {Kind::Enter, MouseButton::Left, ButtonState::Up, top}, true},
             Case{"move", {Kind::Move, MouseButton::Left, ButtonState::Up, top}, true},
             Case{"leave", {Kind::Leave, MouseButton::Left, ButtonState::Up, top}, true},
             Case{"double click", {Kind::DoubleClick, MouseButton::Left, ButtonState::Up, {1, 2, 3, 4}}, false},
         }) {
        app->positioner().record_tray_rect({0, 0, 0, 0});
        shell->tray_event(c.event);
        EXPECT_FALSE(main->visible()) << c.name;
        EXPECT_EQ(app->positioner().tray_rect() == c.event.rect, c.records) << c.name;
    }
    // With the task bar at the top the popover opens below the icon.
    release(top);
    EXPECT_EQ(main->position(), (PhysicalPosition{752, 24}));
}

TEST_F(Tray, ACloseRequestIsRefusedAndHidesThePopover) {
    release();
    ASSERT_TRUE(main->visible());
    EXPECT_TRUE(main->fire(WindowEvent::Kind::CloseRequested));
    EXPECT_FALSE(main->visible());
    // A failing hide changes nothing else.
    release();
    shell->fail("main.hide");
    EXPECT_TRUE(main->fire(WindowEvent::Kind::CloseRequested));
}

TEST_F(Tray, TheClickThatTookTheFocusDoesNotReopenThePopover) {
    release();
    ASSERT_TRUE(main->visible());
    // Pressing on the icon takes the focus: the popover hides, then the release comes, late
    // on a busy machine.
    press();
    lose_focus();
    EXPECT_FALSE(main->visible());
    advance(2s);
    release();
    EXPECT_FALSE(main->visible());

    // A later click opens it as usual.
    advance(1s);
    press();
    release();
    EXPECT_TRUE(main->visible());

    // Hidden by a click elsewhere, the next click on the icon shows it at once.
    lose_focus();
    advance(50ms);
    press();
    release();
    EXPECT_TRUE(main->visible());

    // A host that reports no press: a release soon after the hide belongs to the click that
    // hid it, one after the guard's time is a new click.
    lose_focus();
    advance(120ms);
    release();
    EXPECT_FALSE(main->visible());
    release();
    EXPECT_TRUE(main->visible());
    lose_focus();
    advance(300ms);
    release();
    EXPECT_TRUE(main->visible());
}

TEST_F(Tray, AFocusCheckLeftFromAnEarlierShowingLeavesTheNextOneAlone) {
    release();
    ASSERT_TRUE(main->visible());
    release();
    ASSERT_FALSE(main->visible());
    // On a busy machine the hidden popover's loss of focus and the next click arrive in one
    // go: the check of the focus runs after the click has shown the popover again, before
    // the window manager has given it the focus.
    const TrayRect icon{1800, 1040, 24, 40};
    shell->on_main([&] {
        WindowEvent lost(WindowEvent::Kind::FocusLost);
        on_main_window_event(*app, lost);
        on_tray_icon_event(*app, {Kind::Click, MouseButton::Left, ButtonState::Down, icon});
        on_tray_icon_event(*app, {Kind::Click, MouseButton::Left, ButtonState::Up, icon});
        main->set_focused(false);
    });
    shell->loop().drain();
    EXPECT_TRUE(main->visible());
}

TEST_F(Tray, OnlyThePopoversOwnPopupsKeepItOpenWhenItLosesTheFocus) {
    auto reports = shell->add_window("reports", {{0, 0}, {1100, 720}}, true);
    struct Case {
        const char* name;
        std::function<void()> focus_elsewhere;
        bool stays_open;
    };
    const Case cases[] = {
        {"a select list of the popover", [&] { shell->set_popup_focused(true, "main"); }, true},
        {"the tray's menu", [&] { shell->set_popup_focused(true); }, true},
        // The popover stays above every window: it would cover the reports window's column.
        {"the reports window", [&] { reports->set_focused(true); }, false},
        {"a select list of the reports window", [&] { shell->set_popup_focused(true, "reports"); }, false},
        {"another program", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell->choose_menu_item("tray-open");
        ASSERT_TRUE(main->visible());
        main->set_focused(false);
        c.focus_elsewhere();
        lose_focus();
        EXPECT_EQ(main->visible(), c.stays_open);
        shell->set_popup_focused(false);
        reports->set_focused(false);
    }
}

TEST_F(Tray, OpenShowsAndNeverHides) {
    shell->choose_menu_item("tray-open");
    EXPECT_TRUE(main->visible());
    EXPECT_TRUE(main->focused());
    shell->choose_menu_item("tray-open");
    EXPECT_TRUE(main->visible());
    shell->choose_menu_item("no-such-item");
    EXPECT_TRUE(main->visible());
}

TEST_F(Tray, ReportsOpensTheWindowOnceAndThenFocusesIt) {
    shell->choose_menu_item("tray-reports");
    ASSERT_TRUE(shell->wait_for_calls("create_window reports"));
    shell->choose_menu_item("tray-reports");
    ASSERT_TRUE(shell->wait_for_calls("reports.set_focus"));
    EXPECT_EQ(shell->created_windows().size(), 1u);
    EXPECT_TRUE(shell->off_main_calls().empty());
}

TEST_F(Tray, QuitEndsTheProcessWithCodeZero) {
    shell->choose_menu_item("tray-quit");
    EXPECT_EQ(shell->calls_of("request_exit"), std::vector<std::string>{"request_exit 0"});
    shell->fail("request_exit");
    shell->choose_menu_item("tray-quit");
    EXPECT_EQ(shell->calls_of("exit_now"), std::vector<std::string>{"exit_now 0"});
}

TEST_F(Tray, TheReportsCommandWorksTheWindowOnTheMainThread) {
    EXPECT_EQ(describe(invoke("open_reports")), "ok null");
    const auto created = shell->created_windows();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].label, "reports");
    EXPECT_EQ(created[0].page, "reports.html");
    EXPECT_EQ(created[0].title, "Duskwatch Reports");
    EXPECT_EQ(created[0].inner_size, (LogicalSize{1100, 720}));
    EXPECT_EQ(created[0].min_inner_size, (LogicalSize{760, 480}));

    // An existing window is shown and focused, even when it refuses.
    shell->window("reports")->set_visible(false);
    shell->fail("reports.set_focus");
    EXPECT_EQ(describe(invoke("open_reports")), "ok null");
    EXPECT_TRUE(shell->window("reports")->visible());
    EXPECT_EQ(shell->created_windows().size(), 1u);
    EXPECT_TRUE(shell->off_main_calls().empty());
}

TEST_F(Tray, AReportsWindowThatCannotBeMadeIsTheCommandsFailure) {
    shell->fail("create_window", "web view refused");
    EXPECT_EQ(describe(invoke("open_reports")), "err Failed to open reports window: web view refused");
    // From the tray the failure shows nothing.
    shell->choose_menu_item("tray-reports");
    ASSERT_TRUE(shell->wait_for_calls("create_window", 2));
    EXPECT_TRUE(shell->created_windows().empty());
}

}  // namespace
}  // namespace dw::test
