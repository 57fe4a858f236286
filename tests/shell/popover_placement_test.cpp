#include "desktop/shell/popover.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHuge = 1e300;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(PopoverPlacement, CentredOnTheIconAboveItWhenThereIsRoomElseBelow) {
    struct Case {
        const char* name;
        TrayRect tray;
        PhysicalSize window;
        PhysicalPosition expected;
    };
    const PhysicalSize popover{320, 480};
    for (const auto& c : {
             Case{"task bar at the bottom", {1800, 1040, 24, 40}, popover, {1652, 560}},
             Case{"task bar at the top", {900, 0, 24, 24}, popover, {752, 24}},
             Case{"exactly enough room above", {100, 480, 24, 24}, popover, {-48, 0}},
             Case{"one pixel short above", {100, 479, 24, 24}, popover, {-48, 503}},
             Case{"odd sizes halve toward zero", {101.9, 600.7, 25.5, 30}, {321, 481}, {-47, 119}},
             Case{"negative coordinates (a monitor left of the main one)", {-1000.6, 1040, 24, 40}, popover, {-1148, 560}},
             Case{"NaN counts as zero", {kNaN, kNaN, kNaN, kNaN}, popover, {-160, 0}},
             Case{"huge values saturate", {kHuge, kHuge, kHuge, kHuge}, popover, {kMax, kMax - 480}},
             Case{"huge negative values saturate", {-kHuge, -kHuge, 0, -kHuge}, popover, {kMin, kMin}},
             Case{"a huge window", {0, 0, 0, 0}, {std::numeric_limits<std::uint32_t>::max(), 1}, {kMin + 1, 0}},
             Case{"infinity", {INFINITY, -INFINITY, 10, 10}, popover, {kMax - 155, kMin + 10}},
         }) {
        auto placed = place_at_tray_center(c.tray, c.window);
        ASSERT_TRUE(placed) << c.name;
        EXPECT_EQ(*placed, c.expected) << c.name;
    }
    auto unset = place_at_tray_center(std::nullopt, popover);
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error(), "Tray position not set");
}

TEST(PopoverPlacement, ClampedIntoTheWorkArea) {
    struct Case {
        const char* name;
        PhysicalPosition position;
        PhysicalSize size;
        PhysicalRect area;
        PhysicalPosition expected;
    };
    const PhysicalRect area{{0, 0}, {1920, 1040}};
    const PhysicalSize popover{320, 480};
    for (const auto& c : {
             Case{"inside stays", {100, 100}, popover, area, {100, 100}},
             Case{"past the right edge", {1800, 100}, popover, area, {1600, 100}},
             Case{"past the bottom", {100, 900}, popover, area, {100, 560}},
             Case{"left of the area", {-50, 100}, popover, area, {0, 100}},
             Case{"taller than the area: top edge", {100, 300}, {320, 2000}, area, {100, 0}},
             Case{"wider than the area: left edge", {500, 100}, {3000, 480}, area, {0, 100}},
             Case{"second monitor to the right", {4300, 1000}, popover, {{1920, 0}, {2560, 1400}}, {4160, 920}},
             Case{"a zero work area", {500, 500}, popover, {{10, 20}, {0, 0}}, {10, 20}},
             Case{"extreme position", {kMax, kMin}, popover, area, {1600, 0}},
             Case{"extreme area", {0, 0}, popover, {{kMax, kMax}, {std::numeric_limits<std::uint32_t>::max(), 10}}, {kMax, kMax}},
         }) {
        EXPECT_EQ(clamp_into_work_area(c.position, c.size, c.area), c.expected) << c.name;
    }
}

TEST(PopoverPlacement, TheMonitorIsTheOneUnderTheMiddleOfTheBottomRow) {
    const ScreenPoint p = bottom_middle({1700, 600}, {320, 480});
    EXPECT_EQ(p.x, 1860.0);
    EXPECT_EQ(p.y, 1079.0);
    const ScreenPoint odd = bottom_middle({0, 0}, {321, 1});
    EXPECT_EQ(odd.x, 160.5);
    EXPECT_EQ(odd.y, 0.0);
}

class PositionPopover : public ShellTest {
protected:
    void place() {
        shell->on_main([&] { position_popover(*app, *main); });
    }
    std::shared_ptr<FakeWindow> main = shell->add_window("main", {{0, 0}, {320, 480}}, true);
};

TEST_F(PositionPopover, ABoundaryPopoverGoesIntoTheMonitorUnderItsBottomRow) {
    // Two monitors side by side, the right one taller with a task bar at its bottom.
    const Monitor left{"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}};
    const Monitor right{"right", {{1920, 0}, {2560, 1440}}, {{1920, 0}, {2560, 1400}}};
    shell->set_monitors({left, right});
    // Icon on the right monitor near its left edge: centred placement straddles both.
    app->positioner().record_tray_rect({1950, 1400, 24, 40});
    place();
    // x = 1950 + 12 - 160 = 1802 puts the bottom middle (1962) on the right monitor.
    EXPECT_EQ(main->position(), (PhysicalPosition{1920, 920}));
}

TEST_F(PositionPopover, WithoutATrayRectangleOnlyTheWorkAreaApplies) {
    shell->set_monitors({{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}}});
    main->set_geometry({{1700, 500}, {320, 480}});
    place();
    EXPECT_EQ(main->position(), (PhysicalPosition{1600, 500}));
}

TEST_F(PositionPopover, NoMonitorUnderTheWindowFallsBackToItsCurrentOne) {
    main->set_geometry({{5000, 5000}, {320, 480}});
    place();  // no monitor at all: the window stays
    EXPECT_EQ(main->position(), (PhysicalPosition{5000, 5000}));

    main->set_current_monitor(Monitor{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}});
    shell->fail("monitor_from_point", "no display");
    place();
    EXPECT_EQ(main->position(), (PhysicalPosition{1600, 560}));
}

TEST_F(PositionPopover, FailuresLeaveTheWindowWhereItIs) {
    shell->set_monitors({{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}}});
    app->positioner().record_tray_rect({1800, 1040, 24, 40});
    main->set_geometry({{10, 10}, {320, 480}});
    shell->fail("main.outer_size");
    place();
    EXPECT_EQ(main->position(), (PhysicalPosition{10, 10}));

    // A refused move in stage 1 still lets stage 2 run (here: nothing to pull in).
    shell->heal("main.outer_size");
    shell->fail("main.set_position");
    place();
    EXPECT_EQ(main->position(), (PhysicalPosition{10, 10}));
    EXPECT_TRUE(shell->off_main_calls().empty());
}

}  // namespace
}  // namespace dw::test
