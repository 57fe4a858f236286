#include "desktop/driver/record_events.hpp"

#include <gtest/gtest.h>

#include "tests/driver/support/stored_events.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"
#include "windows/platform_clock.hpp"
#include "winapi/simulator.hpp"

using namespace dw;
using test::StoredEvent;

namespace {

const LocalDate kRecordedNight{date::year{2026}, date::month{12}, date::day{14}};

struct RecordEvents : ::testing::Test {
    EventLog open() {
        auto log = open_event_log(dir.path() / "events.db");
        EXPECT_TRUE(log);
        return std::move(*log);
    }

    test::TempDir dir;
    sim::Desktop desktop{{.start = test::at("2026-12-14T22:10:05.123Z"), .zone = "Europe/Berlin"}};
    PlatformClock clock;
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
    auto log = open();
    std::vector<StoredEvent> want;
    for (const auto& c : cases) {
        record_machine_events({c.event}, log, c.night, clock);
        if (c.type) want.push_back({c.type, c.payload, "Europe/Berlin", "2026-12-14T22:10:05.123+00:00"});
    }
    EXPECT_EQ(test::stored_events(log), want);
}

TEST_F(RecordEvents, OrderClockAndTheSystemZone) {
    auto log = open();
    // Each row reads the clock; the zone is the system's at the time of the call.
    desktop.set_zone("Mars/Olympus_Mons");
    record_machine_events({event::OverrideExpired{}, event::GraceStarted{"wt.exe", 0}, event::WindowStarted{}}, log,
                          std::nullopt, clock);
    EXPECT_EQ(test::stored_events(log),
              (std::vector<StoredEvent>{
                  {"override_expired", "{}", "UTC", "2026-12-14T22:10:05.123+00:00"},
                  {"grace_started", R"({"app_id":"wt.exe","grace_seconds_given":0})", "UTC",
                   "2026-12-14T22:10:05.123+00:00"},
              }));
    record_machine_events({event::WindowStarted{}}, log, kRecordedNight, clock);
    EXPECT_EQ(test::stored_events(log).size(), 2u);
}
