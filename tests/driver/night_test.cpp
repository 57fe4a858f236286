#include "desktop/driver/night.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"
#include "windows/time_zone.hpp"

using namespace dw;

namespace {

const date::time_zone* zone(const char* name) {
    auto z = find_time_zone(name);
    EXPECT_NE(z, nullptr) << name;
    return z;
}

LocalDate day(int y, unsigned m, unsigned d) { return LocalDate{date::year{y}, date::month{m}, date::day{d}}; }

const DailyWindow kNineToSix{{21, 0}, {6, 0}};
const DailyWindow kMorning{{8, 0}, {12, 0}};
const DailyWindow kAllDay{{22, 0}, {22, 0}};

}  // namespace

TEST(Night, WindowContainsAndNightDate) {
    // Instants are UTC; Berlin is UTC+1 in winter and UTC+2 in summer.
    struct Case {
        const char* instant;
        DailyWindow window;
        bool inside;
        LocalDate night;
    };
    const Case cases[] = {
        {"2026-12-14T19:59:59Z", kNineToSix, false, day(2026, 12, 14)},  // 20:59:59 local
        {"2026-12-14T20:00:00Z", kNineToSix, true, day(2026, 12, 14)},   // 21:00:00
        {"2026-12-14T20:30:00Z", kNineToSix, true, day(2026, 12, 14)},   // 21:30
        {"2026-12-14T23:30:00Z", kNineToSix, true, day(2026, 12, 14)},   // 00:30 on the 15th
        {"2026-12-15T01:00:00Z", kNineToSix, true, day(2026, 12, 14)},   // 02:00 on the 15th
        {"2026-12-15T04:59:59.999Z", kNineToSix, true, day(2026, 12, 14)},  // 05:59:59.999
        {"2026-12-15T05:00:00Z", kNineToSix, false, day(2026, 12, 15)},  // 06:00:00
        {"2026-12-15T06:00:00Z", kNineToSix, false, day(2026, 12, 15)},  // 07:00
        {"2026-12-15T07:00:00Z", kMorning, true, day(2026, 12, 15)},  // 08:00
        {"2026-12-15T10:59:59Z", kMorning, true, day(2026, 12, 15)},  // 11:59:59
        {"2026-12-15T11:00:00Z", kMorning, false, day(2026, 12, 15)},  // 12:00
        {"2026-12-15T22:00:00Z", kMorning, false, day(2026, 12, 15)},  // 23:00
        {"2026-12-15T01:00:00Z", kMorning, false, day(2026, 12, 15)},  // 02:00, not moved back
        {"2026-12-15T01:00:00Z", kAllDay, true, day(2026, 12, 15)},    // start == end: always in, never moved
        {"2026-12-15T21:00:00Z", kAllDay, true, day(2026, 12, 15)},
        // The spring change (02:00 CET -> 03:00 CEST on 2026-03-29) and the autumn one
        // (03:00 CEST -> 02:00 CET on 2026-10-25) inside the window.
        {"2026-03-29T00:30:00Z", kNineToSix, true, day(2026, 3, 28)},    // 01:30 CET
        {"2026-03-29T03:59:59Z", kNineToSix, true, day(2026, 3, 28)},    // 05:59:59 CEST
        {"2026-03-29T04:00:00Z", kNineToSix, false, day(2026, 3, 29)},   // 06:00 CEST
        {"2026-03-29T19:00:00Z", kNineToSix, true, day(2026, 3, 29)},    // 21:00 CEST
        {"2026-10-25T00:30:00Z", kNineToSix, true, day(2026, 10, 24)},   // 02:30 CEST, the first one
        {"2026-10-25T01:30:00Z", kNineToSix, true, day(2026, 10, 24)},   // 02:30 CET, the second one
        {"2026-10-25T04:59:59Z", kNineToSix, true, day(2026, 10, 24)},   // 05:59:59 CET
        {"2026-10-25T05:00:00Z", kNineToSix, false, day(2026, 10, 25)},  // 06:00 CET
    };
    const auto berlin = zone("Europe/Berlin");
    for (const auto& c : cases) {
        ZonedMoment m{berlin, test::at(c.instant)};
        EXPECT_EQ(window_contains(m, c.window), c.inside) << c.instant;
        EXPECT_EQ(night_date(m, c.window), c.night) << c.instant;
    }
}

TEST(Night, PlannedEnd) {
    struct Case {
        const char* what;
        LocalDate night;
        const char* zone;
        DailyWindow window;
        const char* want;
    };
    const Case cases[] = {
        {"winter", day(2026, 12, 14), "Europe/Berlin", kNineToSix, "2026-12-15T05:00:00Z"},
        {"summer", day(2026, 7, 1), "Europe/Berlin", kNineToSix, "2026-07-02T04:00:00Z"},
        {"night of the spring change", day(2026, 3, 28), "Europe/Berlin", kNineToSix, "2026-03-29T04:00:00Z"},
        {"night of the autumn change", day(2026, 10, 24), "Europe/Berlin", kNineToSix, "2026-10-25T05:00:00Z"},
        // 02:30 does not exist on 2026-03-29: the first whole minute after the gap is 03:00 CEST.
        {"skipped end time", day(2026, 3, 28), "Europe/Berlin", {{21, 0}, {2, 30}}, "2026-03-29T01:00:00Z"},
        // 02:30 happens twice on 2026-10-25: the earlier (summer time) instant.
        {"repeated end time", day(2026, 10, 24), "Europe/Berlin", {{21, 0}, {2, 30}}, "2026-10-25T00:30:00Z"},
        {"start equals end", day(2026, 12, 14), "UTC", kAllDay, "2026-12-15T22:00:00Z"},
        {"within one day", day(2026, 12, 14), "UTC", kMorning, "2026-12-14T12:00:00Z"},
        // Samoa skipped 2011-12-30 entirely: no minute within three hours exists, so the
        // local end is read as if it were UTC.
        {"gap longer than the search", day(2011, 12, 29), "Pacific/Apia", kNineToSix, "2011-12-30T06:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_rfc3339_z(planned_end(c.night, zone(c.zone), c.window)), c.want) << c.what;
}

TEST(Night, FilesRoundTripInTheirExactForm) {
    test::TempDir dir;
    OpenWindow window{day(2026, 12, 14), test::at("2026-12-14T20:00:00.4821733Z"), test::at("2026-12-15T05:00:00Z"),
                      "Europe/Berlin"};
    save_open_window(window, dir.path());
    EXPECT_EQ(*read_file(dir.path() / "open_window.json"),
              R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00.482173300Z",)"
              R"("planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})");
    EXPECT_EQ(load_open_window(dir.path()), window);

    NightState state{day(2026, 12, 14), std::nullopt};
    save_night_state(state, dir.path());
    EXPECT_EQ(*read_file(dir.path() / "night_state.json"), R"({"last_night_started":"2026-12-14","previous_planned_end":null})");
    EXPECT_EQ(load_night_state(dir.path()), state);
    state.previous_planned_end = test::at("2026-12-15T05:00:00.125Z");
    save_night_state(state, dir.path());
    EXPECT_EQ(load_night_state(dir.path()), state);

    clear_open_window(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "open_window.json"));
    clear_open_window(dir.path());  // already gone: silent
    EXPECT_EQ(load_open_window(dir.path()), std::nullopt);
    EXPECT_EQ(load_night_state(dir.path() / "missing"), NightState{});
    save_open_window(window, dir.path() / "missing");  // no folder: dropped, nothing created
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(Night, OpenWindowReader) {
    const OpenWindow want{day(2026, 12, 14), test::at("2026-12-14T20:00:00Z"), test::at("2026-12-15T05:00:00Z"), "Europe/Berlin"};
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})", true},
        {R"(["2026-12-14","2026-12-14T20:00:00Z","2026-12-15T05:00:00Z","Europe/Berlin"])", true},
        {R"( {"tz":"Europe/Berlin","extra":[1,{}],"planned_end":"2026-12-15T06:00:00+01:00","started_at":"2026-12-14T21:00:00+01:00","night":"2026-12-14"} )", true},
        {R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z"})", false},
        {R"({"night":"2026-12-14","night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})", false},
        {R"(["2026-12-14","2026-12-14T20:00:00Z","2026-12-15T05:00:00Z"])", false},
        {R"(["2026-12-14","2026-12-14T20:00:00Z","2026-12-15T05:00:00Z","Europe/Berlin",1])", false},
        {R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"} x)", false},
        {R"({"night":"2026-02-30","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})", false},
        {R"({"night":"2026-12-14","started_at":"yesterday","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})", false},
        {R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":null})", false},
        {"", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        auto got = parse_open_window(c.text);
        if (c.valid) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, want) << c.text;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.text;
        }
    }
}

TEST(Night, NightStateReader) {
    const NightState both{day(2026, 12, 14), test::at("2026-12-15T05:00:00Z")};
    struct Case {
        const char* text;
        NightState want;
    };
    const Case cases[] = {
        {"{}", {}},
        {R"({"last_night_started":"2026-12-14"})", {day(2026, 12, 14), std::nullopt}},
        {R"({"last_night_started":"2026-12-14","previous_planned_end":"2026-12-15T05:00:00Z"})", both},
        {R"(["2026-12-14","2026-12-15T05:00:00Z"])", both},
        {R"([null,null])", {}},
        {R"(["2026-12-14"])", {}},                                              // array too short
        {R"({"last_night_started":"2026-12-14","last_night_started":null})", {}},  // duplicate key
        {R"({"last_night_started":20261214})", {}},                             // wrong type
        {R"({"last_night_started":"2026-12-14","previous_planned_end":"soon"})", {}},
        {"[", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_night_state(c.text), c.want) << c.text;
}
