#include "desktop/driver/record_events.hpp"

#include <gtest/gtest.h>

#include "desktop/driver/driver_state.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::StoredEvent;

namespace {

const LocalDate kRecordedNight{date::year{2026}, date::month{12}, date::day{14}};

struct RecordEvents : test::DriverFixture {
    RecordEvents() : DriverFixture(test::at("2026-12-14T22:10:05.123Z")) {}

    // The night the rows carry comes from the open window, when one is held.
    static void hold_night(DriverState& s, std::optional<LocalDate> night) {
        if (night) s.open_window = OpenWindow{*night, test::at("2026-12-14T20:00:00Z"), test::at("2026-12-15T05:00:00Z"),
                                              "Europe/Berlin"};
        else s.open_window.reset();
    }
};

}  // namespace

TEST_F(RecordEvents, OneRowPerOutputWithItsPayload) {
    struct Case {
        MachineEvent event;
        std::optional<LocalDate> night;
        const char* type;  // nullptr: no row
        const char* payload;
    };
    const Case cases[] = {
        {event::WindowStarted{}, kRecordedNight, nullptr, nullptr},
        {event::WindowCompleted{false, 0, false, false}, kRecordedNight, "window_completed",
         R"({"clean":false,"ended":"normal","locked_seconds":0,"unverified":false})"},
        {event::WindowCompleted{true, 42, true, true}, std::nullopt, "window_completed",
         R"({"clean":true,"ended":"after_gap","locked_seconds":42,"unverified":true})"},
        {event::GraceStarted{"code.exe", 300}, kRecordedNight, "grace_started",
         R"({"app_id":"code.exe","grace_seconds_given":300})"},
        {event::GraceResolved{}, kRecordedNight, "grace_resolved", "{}"},
        {event::Violation{"code.exe", "21:00", 301, 300}, kRecordedNight, "violation",
         R"({"app_id":"code.exe","foreground_seconds":301,"grace_seconds_given":300,"window_start_local":"21:00"})"},
        {event::OverrideUsed{}, kRecordedNight, "override_used", R"({"night":"2026-12-14"})"},
        {event::OverrideUsed{}, std::nullopt, "override_used", R"({"night":null})"},
        {event::OverrideExpired{}, kRecordedNight, "override_expired", "{}"},
        {event::PauseUsed{}, kRecordedNight, "pause_used", R"({"night":"2026-12-14"})"},
        {event::PauseUsed{}, std::nullopt, "pause_used", R"({"night":null})"},
    };
    auto driver = started_driver();
    auto& s = driver->state();
    std::vector<StoredEvent> want;
    for (const auto& c : cases) {
        hold_night(s, c.night);
        record_machine_events(s, {c.event});
        if (c.type) want.push_back({c.type, c.payload, "Europe/Berlin", "2026-12-14T22:10:05.123+00:00"});
    }
    EXPECT_EQ(test::stored_events(*s.events), want);
}

TEST_F(RecordEvents, OrderClockAndTheSystemZone) {
    auto driver = started_driver();
    auto& s = driver->state();
    // Each row reads the clock; the zone is the system's at the time of the call.
    desktop.set_zone("Mars/Olympus_Mons");
    record_machine_events(s, {event::OverrideExpired{}, event::GraceStarted{"wt.exe", 0}, event::WindowStarted{}});
    EXPECT_EQ(test::stored_events(*s.events),
              (std::vector<StoredEvent>{
                  {"override_expired", "{}", "UTC", "2026-12-14T22:10:05.123+00:00"},
                  {"grace_started", R"({"app_id":"wt.exe","grace_seconds_given":0})", "UTC",
                   "2026-12-14T22:10:05.123+00:00"},
              }));
    hold_night(s, kRecordedNight);
    record_machine_events(s, {event::WindowStarted{}});
    EXPECT_EQ(test::stored_events(*s.events).size(), 2u);
}
