// How the web views render: the hardware-acceleration policy taken from what the display
// offers, pages animating under either policy, and the opaque mark of a view that is not
// transparent.
#include <gtest/gtest.h>

#include "gtk/render_policy.hpp"
#include "tests/gtk/support/gtk_shell_fixture.hpp"

namespace dw::test {
namespace {

TEST(RenderPolicy, SoftwareOnlyDisplaysPaintWithoutCompositing) {
    using gtk::DisplayOffer;
    struct Case {
        DisplayOffer offer;
        std::optional<WebKitHardwareAccelerationPolicy> policy;
    };
    const Case cases[] = {
        {{.x11 = true, .direct_rendering = false}, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
        {{.x11 = true, .direct_rendering = true}, std::nullopt},
        {{.x11 = true, .direct_rendering = true, .software_forced = true}, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
        {{.x11 = false}, std::nullopt},
        {{.x11 = false, .software_forced = true}, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gtk::acceleration_policy(c.offer), c.policy)
            << c.offer.x11 << c.offer.direct_rendering << c.offer.software_forced;
}

TEST(RenderPolicy, TheTestDesktopOffersNoDirectRendering) {
    DesktopSession::get();
    const gtk::DisplayOffer offer = gtk::display_offer(gdk_display_get_default());
    EXPECT_TRUE(offer.x11);
    EXPECT_FALSE(offer.direct_rendering) << "Xvfb renders GL in software only";
}

// A page whose box moves by a transition after two frames, as the charts' entries do.
constexpr const char* kAnimatedPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>fixture</title>
<script type="module" src="/animated.js"></script></head>
<body><div id="box" style="width:40px;height:40px;background:#c33"></div></body></html>)";
constexpr const char* kAnimatedScript = R"(
window.moved = 0;
const box = document.getElementById('box');
box.addEventListener('transitionend', () => { window.moved += 1; });
requestAnimationFrame(() => requestAnimationFrame(() => {
  box.style.transition = 'transform 250ms cubic-bezier(.22,1,.36,1)';
  box.style.transform = 'translateX(120px)';
}));
)";

class RenderModeTest : public GtkShellTest, public ::testing::WithParamInterface<bool> {
protected:
    RenderModeTest()
        : GtkShellTest(std::chrono::seconds(5), {},
                       gtk::DisplayOffer{.x11 = true, .direct_rendering = GetParam(), .software_forced = false}) {
        pages["/animated.html"] = kAnimatedPage;
        pages["/animated.js"] = kAnimatedScript;
    }
};

TEST_P(RenderModeTest, PagesAnimateAndAnOpaqueViewIsMarked) {
    const bool hardware = GetParam();
    auto main = open("main", "animated.html");
    auto reports = open("reports", "animated.html");
    ASSERT_TRUE(main && reports);
    for (auto* window : {main.get(), reports.get()}) {
        const auto policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(window->view()));
        if (!hardware) EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        else EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        EXPECT_TRUE(run_loop_until([&] { return run(*window, "return window.moved;") == "1"; }, kPageLimit))
            << window->label() << " never finished its transition";
        EXPECT_EQ(run(*window, "return getComputedStyle(document.getElementById('box')).transform;"),
                  R"x("matrix(1, 0, 0, 1, 120, 0)")x");
        // No compositor runs on the test desktop: even the popover's view is opaque.
        EXPECT_EQ(run(*window, "return document.documentElement.classList.contains('opaque-window');"), "true");
        EXPECT_EQ(run(*window, "return window.__testErrors;"), "[]");
    }
    screenshot_window(hardware ? "render-mode-compositing" : "render-mode-painting", main->gtk_window());
}

INSTANTIATE_TEST_SUITE_P(BothModes, RenderModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Compositing" : "Painting"; });

}  // namespace
}  // namespace dw::test
