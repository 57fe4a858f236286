#include "desktop/shell/setup_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/app_settings.hpp"
#include "core/files.hpp"
#include "desktop/shell/tray_icon.hpp"
#include "tests/shell/support/shell_fixture.hpp"
#include "tests/support/app_state_probe.hpp"

namespace dw::test {
namespace {

class SetupApp : public ShellTest {
protected:
    SetupApp() { main = shell->add_window("main"); }

    // The calls of setup's own steps, in the order they were made.
    std::vector<std::string> step_calls() const {
        std::vector<std::string> steps;
        for (const auto& c : shell->calls())
            for (const char* op : {"decode_png", "data_dir", "autostart.enable", "create_menu", "create_tray",
                                   "main.on_event"})
                if (c.starts_with(op) && (steps.empty() || steps.back() != c)) steps.push_back(c);
        return steps;
    }
    AppSettings settings() const { return load_app_settings(dir.path() / "settings.json"); }

    std::shared_ptr<FakeWindow> main;
};

TEST_F(SetupApp, StepsRunInTheirOrder) {
    ASSERT_TRUE(run_setup());
    // The last data folder look-up is the driver start's.
    EXPECT_EQ(step_calls(), (std::vector<std::string>{"decode_png " + std::to_string(TRAY_ICON_PNG.size()), "data_dir",
                                                      "autostart.enable", "create_menu 4", "create_tray main-tray",
                                                      "main.on_event", "data_dir"}));
    const auto tray = shell->tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip, "Duskwatch");
    EXPECT_EQ(tray->title, "");
    EXPECT_TRUE(tray->image);
    EXPECT_TRUE(tray->icon_as_template);
    EXPECT_FALSE(tray->menu_on_left_click);
    EXPECT_EQ(shell->menu(), (std::vector<MenuEntry>{{"tray-open", "Open Duskwatch"},
                                                     {"tray-reports", "Reports"},
                                                     {"", "", true},
                                                     {"tray-quit", "Quit Duskwatch"}}));
    EXPECT_TRUE(main->has_handler());
    ASSERT_TRUE(app->state());
    EXPECT_TRUE(has_receiver(state()));  // unlinked: the receiver waits in the `monitor_receiver` slot
    EXPECT_FALSE(has_handle(state()));
    EXPECT_TRUE(app->monitor().running());
    EXPECT_EQ(driver.starts(), 0);
}

TEST(TrayIcon, TheBuiltInPictureIsA32By32RgbaPng) {
    ASSERT_GT(TRAY_ICON_PNG.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), TRAY_ICON_PNG.begin()));
    auto be32 = [](std::size_t at) {
        return std::uint32_t{TRAY_ICON_PNG[at]} << 24 | std::uint32_t{TRAY_ICON_PNG[at + 1]} << 16 |
               std::uint32_t{TRAY_ICON_PNG[at + 2]} << 8 | TRAY_ICON_PNG[at + 3];
    };
    EXPECT_EQ(std::string(TRAY_ICON_PNG.begin() + 12, TRAY_ICON_PNG.begin() + 16), "IHDR");
    EXPECT_EQ(be32(16), 32u);  // width
    EXPECT_EQ(be32(20), 32u);  // height
    EXPECT_EQ(TRAY_ICON_PNG[24], 8);  // bits per channel
    EXPECT_EQ(TRAY_ICON_PNG[25], 6);  // colour type: RGBA
}

TEST_F(SetupApp, EachFailingStepEndsSetupWithItsText) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
        bool tray_made;
    };
    const std::vector<Case> cases = {
        {"no data folder", [this] { shell->fail("data_dir", "HOME is not set"); },
         "Failed to get app data dir: HOME is not set", false},
        {"menu", [this] { shell->fail("create_menu", "menu item refused"); }, "menu item refused", false},
        {"tray", [this] { shell->fail("create_tray", "no tray host"); }, "no tray host", false},
        {"monitor", [this] { desktop.fail(sim::Api::SetWinEventHook, {.times = 1}); },
         "Failed to start activity monitor: SetWinEventHook returned NULL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh program each time.
        restart_app();
        for (const char* op : {"data_dir", "create_menu", "create_tray"}) shell->heal(op);
        c.arrange();
        auto result = run_setup();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(setup_failed_text(result.error()), "Failed to setup app: " + c.error);
        EXPECT_FALSE(app->state());
        EXPECT_EQ(shell->tray().has_value(), c.tray_made);
        EXPECT_EQ(driver.starts(), 0);
    }
}

TEST_F(SetupApp, AnImageThatDoesNotDecodeLeavesTheIconWithoutOne) {
    shell->fail("decode_png", "bad PNG");
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(shell->tray());
    EXPECT_FALSE(shell->tray()->image);
}

TEST_F(SetupApp, StartAtLoginIsTurnedOnOnTheFirstStartOnly) {
    ASSERT_TRUE(run_setup());
    EXPECT_TRUE(shell->autostart_enabled());
    EXPECT_TRUE(settings().autostart_default_applied);

    // The user turns it off; the next start leaves it off.
    shell->set_autostart(false);
    restart_app();
    shell->clear_calls();
    ASSERT_TRUE(run_setup());
    EXPECT_TRUE(shell->calls_of("autostart").empty());
    EXPECT_FALSE(shell->autostart_enabled());
}

TEST_F(SetupApp, AFailedEnableIsReportedAndNotRetried) {
    shell->fail("autostart.enable", "no autostart folder");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to enable autostart: no autostart folder\n");
    EXPECT_TRUE(settings().autostart_default_applied);
}

TEST_F(SetupApp, AnUnreadableSettingsFileIsKeptAsideAndStartAtLoginLeftAlone) {
    const auto path = dir.path() / "settings.json";
    const auto aside = dir.path() / "settings.json.unreadable-1";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason_start;
    };
    const Case cases[] = {
        {"not JSON", [&] { ASSERT_TRUE(write_file_atomic(path, "{\"autostart_default_applied\":")); }, "settings: settings.json could not be read ("},
        // Root reads a file of mode 000: a folder in its place cannot be read by anyone.
        {"cannot be read", [&] { std::filesystem::create_directories(path / "inside"); }, "settings: settings.json could not be read ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(aside);
        restart_app();
        shell->set_autostart(false);
        shell->clear_calls();
        c.make();
        const bool was_folder = std::filesystem::is_directory(path);
        const std::string before = read_file(path).value_or(std::string());

        testing::internal::CaptureStderr();
        ASSERT_TRUE(run_setup());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.reason_start, 0), 0u) << err;
        EXPECT_TRUE(err.ends_with("; kept as settings.json.unreadable-1\n")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

        // The user may have turned it off: it stays as it was.
        EXPECT_TRUE(shell->calls_of("autostart").empty());
        EXPECT_FALSE(shell->autostart_enabled());
        EXPECT_EQ(std::filesystem::is_directory(aside), was_folder);
        if (!was_folder) {
            EXPECT_EQ(read_file(aside).value_or(std::string()), before);
        }
        AppSettings expected;
        expected.autostart_default_applied = true;
        EXPECT_EQ(settings(), expected);
    }
}

TEST_F(SetupApp, ALinkedComputerStartsItsDriverAndShowsATrayTitle) {
    link();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(shell->tray()->title, "0");
    ASSERT_TRUE(driver.wait_started());
    EXPECT_EQ(driver.starts(), 1);
    EXPECT_TRUE(has_handle(state()));
    EXPECT_FALSE(has_receiver(state()));
}

TEST_F(SetupApp, ADevicePartAloneIsNotLinked) {
    link("https://api.duskwatch.example", true);
    // Only the device part.
    auto all = load_all_creds(dir.path() / CREDENTIALS_FILE);
    ASSERT_TRUE(all);
    all->session.reset();
    ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, *all));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shell->tray()->title, "");
    EXPECT_FALSE(has_handle(state()));
    EXPECT_TRUE(has_receiver(state()));
    EXPECT_EQ(driver.starts(), 0);
}

TEST_F(SetupApp, AFolderThatMayNotBeUsedStartsNothingWritesNothingAndSaysWhy) {
    link();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    ApplicationOptions options;
    options.data_folder_refusal = "Failed to lock the data folder: Permission denied";
    restart_app(std::move(options));

    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(shell->tray());
    EXPECT_EQ(shell->tray()->title, "");
    EXPECT_TRUE(main->has_handler());
    EXPECT_FALSE(app->monitor().running());
    EXPECT_FALSE(has_receiver(state()));  // no pairing can start a driver either
    EXPECT_FALSE(has_handle(state()));
    EXPECT_EQ(driver.starts(), 0);
    EXPECT_EQ(describe(invoke("get_status")),
              "err Failed to initialize driver: Failed to lock the data folder: Permission denied");
    // Not even the first start's settings.json.
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) after.push_back(e.path().filename().string());
    EXPECT_EQ(after, names);
    for (const auto& c : shell->calls()) EXPECT_FALSE(c.starts_with("autostart.enable")) << c;
}

TEST_F(SetupApp, WithoutAPopoverSetupGoesOnAndTheTrayDoesNothing) {
    shell = std::make_shared<FakeShell>(dir.path());
    restart_app();
    ASSERT_TRUE(run_setup());
    shell->tray_event({TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up, {10, 10, 20, 20}});
    shell->choose_menu_item("tray-open");
    EXPECT_TRUE(shell->calls_of("main.").empty());
}

}  // namespace
}  // namespace dw::test
