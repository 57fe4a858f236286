// Nights that seeded laptop lifecycles broke, as scripted nights: the wall clock set back
// days behind an open window, a move across zones. Each keeps the night's rules the
// lifecycle checker holds the driver to.
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "tests/driver/support/scripted_night.hpp"
#include "windows/foreground.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

struct RunFor {
    Nanos d;
};
struct JumpWall {
    Nanos d;
};
struct SetZone {
    const char* zone;
};
using LifeStep = std::variant<RunFor, JumpWall, SetZone>;

struct LifeCase {
    const char* what;
    const char* start;  // UTC
    const char* zone;
    std::uint32_t grace;
    bool strict;
    std::vector<LifeStep> steps;
};

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.what; }

class LifecycleNights : public test::ScriptedNight {
protected:
    static constexpr test::DesktopApp desktop_shell{R"(C:\Windows\explorer.exe)", "Windows Explorer"};

    // The agent starts as the shell starts it, with the application in front.
    void restart(const LifeCase& c) {
        Config config = test::watching_config();
        config.grace_seconds = c.grace;
        config.strict_mode = c.strict;
        first_foreground.reset();
        if (HWND front = GetForegroundWindow())
            if (auto app = foreground_process_info(front)) first_foreground = app->app_id;
        start(config);
    }

    void play(const LifeCase& c) {
        reset_folder();
        desktop.set_wall(test::at(c.start));
        desktop.set_zone(c.zone);
        bring_to_front(desktop_shell);
        restart(c);
        for (const LifeStep& s : c.steps) {
            if (auto* r = std::get_if<RunFor>(&s)) run_for(r->d);
            else if (auto* j = std::get_if<JumpWall>(&s)) desktop.jump_wall(j->d), step();
            else desktop.set_zone(std::get<SetZone>(s).zone), step();
        }
    }

    // Walks the log: no window starts before the planned end of the window that ran last.
    void expect_no_start_before_the_last_planned_end() {
        std::optional<Instant> last_end;
        std::optional<Instant> open_end;
        for (const auto& r : rows()) {
            const Instant at = *parse_rfc3339(r.occurred_at);
            if (r.type == "window_started") {
                if (last_end) EXPECT_GE(at, *last_end) << r.payload << " at " << r.occurred_at << ", before " << format_rfc3339_z(*last_end);
                const auto key = r.payload.find(R"("planned_end":")");
                ASSERT_NE(key, std::string::npos) << r.payload;
                auto end = parse_rfc3339(r.payload.substr(key + 15, r.payload.find('"', key + 15) - key - 15));
                ASSERT_TRUE(end) << r.payload;
                open_end = *end;
            } else if (r.type == "window_completed" && open_end) {
                last_end = open_end;
                open_end.reset();
            }
        }
    }
};

class NoNightBeforeTheLastPlannedEnd : public LifecycleNights, public ::testing::WithParamInterface<LifeCase> {};

// The clock set back days behind an open window closes it; the nights it passes over,
// which never started, stay closed until the closed window's planned end.
TEST_P(NoNightBeforeTheLastPlannedEnd, TheNightsAClockSetBackPassesOverNeverOpen) {
    play(GetParam());
    run_for(1s);
    expect_no_start_before_the_last_planned_end();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoNightBeforeTheLastPlannedEnd,
    ::testing::Values(
        LifeCase{"set back almost three days from inside the window into an older night's",
                 "2027-03-13T00:45:00Z",
                 "America/New_York",
                 60,
                 false,
                 {RunFor{16277686ms}, JumpWall{-239350000ms}}},
        LifeCase{"set back twice and moved west in between",
                 "2027-03-12T08:45:00Z",
                 "Asia/Tokyo",
                 600,
                 true,
                 {RunFor{7456483ms}, JumpWall{-35414000ms}, RunFor{124155890ms}, SetZone{"Asia/Kolkata"},
                  RunFor{34481608ms}, JumpWall{-176531000ms}}}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
