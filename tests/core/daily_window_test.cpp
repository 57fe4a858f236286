#include "core/daily_window.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace dw;

namespace {

json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value{};
}

Expected<TimeOfDay, json::JsonError> hhmm(const std::string& text) { return parse_hhmm(parsed("\"" + text + "\"")); }

}  // namespace

TEST(ParseHhmm, AcceptedForms) {
    struct Case { const char* text; TimeOfDay want; };
    for (auto c : {Case{"07:05", {7, 5}}, Case{"7:05", {7, 5}}, Case{"7:5", {7, 5}}, Case{"+7:+05", {7, 5}},
                   Case{"0000007:05", {7, 5}}, Case{"23:59", {23, 59}}, Case{"00:00", {0, 0}}}) {
        auto t = hhmm(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().to_string();
        EXPECT_EQ(*t, c.want) << c.text;
        EXPECT_EQ(serialize_hhmm(*t).get<std::string>(), format_hhmm(c.want));
    }
    EXPECT_EQ(format_hhmm({7, 5}), "07:05");
    EXPECT_EQ(json::dump_compact(serialize_hhmm({21, 0})), "\"21:00\"");
}

TEST(ParseHhmm, RejectedFormsAndTheirMessages) {
    struct Case { const char* text; const char* message; };
    const char* empty = "cannot parse integer from empty string";
    const char* digit = "invalid digit found in string";
    const char* format = "invalid time format";
    for (auto c : {Case{"0705", format}, Case{"07:05:00", format}, Case{"", format}, Case{"07:", empty},
                   Case{":30", empty}, Case{" 7:05", digit}, Case{"7 :05", digit}, Case{"07: 05", digit},
                   Case{"07:05 ", digit}, Case{"-1:00", digit}, Case{"+:00", digit}, Case{"7x:99999999999", digit},
                   Case{"99999999999:00", "number too large to fit in target type"},
                   Case{"4294967295:00", "Invalid time"}, Case{"24:00", "Invalid time"},
                   Case{"23:60", "Invalid time"}, Case{"24:x", digit}}) {
        auto t = hhmm(c.text);
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error().message, c.message) << c.text;
        EXPECT_EQ(t.error().line, 1u) << c.text;
    }
}

TEST(ParseHhmm, OnlyAStringIsATime) {
    auto t = parse_hhmm(parsed("705"));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "invalid type: integer `705`, expected a string");
}

TEST(DailyWindowJson, ObjectAndArrayFormsReadTheSameWindow) {
    const DailyWindow want{{21, 0}, {6, 0}};
    for (const char* text : {R"({"start":"21:00","end":"06:00"})", R"({"end":"6:00","note":{"x":[1]},"start":"21:0"})",
                             R"(["21:00","06:00"])"}) {
        auto w = read_daily_window(parsed(text));
        ASSERT_TRUE(w) << text << ": " << w.error().to_string();
        EXPECT_EQ(*w, want) << text;
    }
    EXPECT_EQ(json::dump_compact(write_daily_window(want)), R"({"start":"21:00","end":"06:00"})");
}

TEST(DailyWindowJson, MalformedWindows) {
    struct Case { const char* text; const char* message; };
    for (auto c : {Case{R"({"start":"21:00"})", "missing field `end`"},
                   Case{"{}", "missing field `start`"},
                   Case{R"({"start":"21:00","start":"21:00","end":"06:00"})", "duplicate field `start`"},
                   Case{R"(["21:00"])", "invalid length 1, expected struct DailyWindow with 2 elements"},
                   Case{"[]", "invalid length 0, expected struct DailyWindow with 2 elements"},
                   Case{R"(["21:00","06:00","07:00"])", "trailing characters"},
                   Case{R"(["25:00"])", "Invalid time"},
                   Case{R"("21:00-06:00")", "invalid type: string \"21:00-06:00\", expected struct DailyWindow"},
                   Case{R"({"start":"21:00","end":600})", "invalid type: integer `600`, expected a string"}}) {
        auto w = read_daily_window(parsed(c.text));
        ASSERT_FALSE(w) << c.text;
        EXPECT_EQ(w.error().message, c.message) << c.text;
    }
}

TEST(WeekdayWindows, KeysAreKeptAsTheyAreAndTheLaterDuplicateWins) {
    auto m = read_weekday_windows(parsed(
        R"({"7":{"start":"22:00","end":"05:00"},"123":["20:00","03:00"],"0":["21:00","06:00"],"7":["21:30","06:00"]})"));
    ASSERT_TRUE(m) << m.error().to_string();
    WeekdayWindows want{{0, {{21, 0}, {6, 0}}}, {7, {{21, 30}, {6, 0}}}, {123, {{20, 0}, {3, 0}}}};
    EXPECT_EQ(*m, want);
    EXPECT_EQ(json::dump_compact(write_weekday_windows(want)),
              R"({"0":{"start":"21:00","end":"06:00"},"7":{"start":"21:30","end":"06:00"},)"
              R"("123":{"start":"20:00","end":"03:00"}})");
    EXPECT_EQ(json::dump_compact(write_weekday_windows({})), "{}");
}

TEST(WeekdayWindows, MalformedKeys) {
    struct Case { const char* key; const char* message; };
    for (auto c : {Case{"monday", "invalid value: expected key to be a number in quotes"},
                   Case{"", "invalid value: expected key to be a number in quotes"},
                   Case{" 1", "invalid value: expected key to be a number in quotes"},
                   Case{"-1", "invalid value: integer `-1`, expected u32"},
                   Case{"4294967296", "invalid value: integer `4294967296`, expected u32"},
                   Case{"01", "invalid number"}, Case{"1.5", "invalid type: floating point `1.5`, expected u32"},
                   Case{"1e2", "invalid type: floating point `1e2`, expected u32"}, Case{"1x", "expected `\"`"}}) {
        auto m = read_weekday_windows(parsed(std::string("{\"") + c.key + R"(":["21:00","06:00"]})"));
        ASSERT_FALSE(m) << c.key;
        EXPECT_EQ(m.error().message, c.message) << c.key;
    }
    auto top = read_weekday_windows(parsed("[]"));
    ASSERT_FALSE(top);
    EXPECT_EQ(top.error().message, "invalid type: sequence, expected a map");
    EXPECT_EQ(*read_weekday_windows(parsed(R"({"4294967295":["21:00","06:00"]})")),
              (WeekdayWindows{{4294967295u, {{21, 0}, {6, 0}}}}));
}

TEST(ValidateDowntimeWindow, Limits) {
    struct Case { DailyWindow w; const char* failure; };
    const char* start = "Downtime must start between 20:00 and 22:00";
    const char* end = "Downtime must end at 06:00 or earlier";
    const char* length = "Downtime must be at least 7 hours";
    for (auto c : {Case{{{20, 0}, {6, 0}}, nullptr}, Case{{{22, 0}, {5, 0}}, nullptr}, Case{{{20, 0}, {3, 0}}, nullptr},
                   Case{{{21, 0}, {6, 0}}, nullptr}, Case{{{19, 59}, {6, 0}}, start}, Case{{{22, 1}, {6, 0}}, start},
                   Case{{{3, 0}, {6, 0}}, start}, Case{{{21, 0}, {6, 1}}, end}, Case{{{21, 0}, {23, 0}}, end},
                   Case{{{22, 0}, {4, 59}}, length}, Case{{{20, 0}, {0, 0}}, length},
                   // The start is checked before the end, the end before the length.
                   Case{{{19, 0}, {12, 0}}, start}, Case{{{22, 0}, {7, 0}}, end}}) {
        auto r = validate_downtime_window(c.w);
        std::string at = format_hhmm(c.w.start) + "-" + format_hhmm(c.w.end);
        if (!c.failure) {
            EXPECT_TRUE(r) << at;
            continue;
        }
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(r.error(), ConfigError::message(c.failure)) << at;
        EXPECT_EQ(r.error().to_string(), c.failure);
    }
}
