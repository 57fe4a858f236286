#include "core/account_settings.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace dw;

namespace {

const std::string kDefaultAccountSettingsText =
    R"({"schedule":{"default_window":{"start":"21:00","end":"06:00"},"windows_by_weekday":{},"weekends_off":false},)"
    R"("grace_seconds":300,"strict_mode":false,"mode":"Public"})";

std::string written(const AccountSettingsPayload& p) {
    std::string out;
    serialize_account_settings(p, out);
    return out;
}

}  // namespace

TEST(AccountSettings, DefaultsHaveAFixedCompactText) {
    EXPECT_EQ(written(AccountSettingsPayload{}), kDefaultAccountSettingsText);
    std::string out = "prefix:";
    serialize_account_settings(AccountSettingsPayload{}, out);
    EXPECT_EQ(out, "prefix:" + kDefaultAccountSettingsText);
}

TEST(AccountSettings, WrittenPayloadReadsBackEqual) {
    AccountSettingsPayload p;
    p.schedule.default_window = {{22, 0}, {5, 0}};
    p.schedule.windows_by_weekday = {{5, {{20, 0}, {3, 0}}}, {9, {{21, 0}, {6, 0}}}};
    p.schedule.weekends_off = true;
    p.grace_seconds = 0;
    p.strict_mode = true;
    p.mode = Mode::Hardcore;
    auto back = deserialize_account_settings(written(p));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, p);

    // The same rules apply to a value parsed as part of a larger reply.
    auto reply = json::parse(R"({"version":3,"settings":)" + written(p) + "}");
    ASSERT_TRUE(reply);
    auto from_value = deserialize_account_settings(*reply->find("settings"));
    ASSERT_TRUE(from_value) << from_value.error().to_string();
    EXPECT_EQ(*from_value, p);
}

TEST(AccountSettings, InputTable) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;  // nullptr: reads as `want`
        AccountSettingsPayload want = {};
    };
    AccountSettingsPayload grace1000;
    grace1000.grace_seconds = 1000;
    AccountSettingsPayload grace0;
    grace0.grace_seconds = 0;
    AccountSettingsPayload weekend;
    weekend.schedule.weekends_off = true;
    weekend.schedule.windows_by_weekday = {{7, {{22, 0}, {5, 0}}}};
    const Case cases[] = {
        {"schedule with only the window",
         R"({"schedule":{"default_window":["21:00","06:00"]},"grace_seconds":300,"strict_mode":false,"mode":"Public"})",
         nullptr},
        {"keys in any order, unknown keys skipped",
         R"({"mode":"Honor","x":{"y":[]},"strict_mode":false,"grace_seconds":1000,)"
         R"("schedule":{"weekends_off":false,"default_window":{"end":"06:00","start":"21:00"},"z":1}})",
         nullptr, grace1000},
        {"grace of zero",
         R"({"schedule":{"default_window":["21:00","06:00"]},"grace_seconds":0,"strict_mode":false,"mode":"Public"})",
         nullptr, grace0},
        {"positional payload and schedule", R"([[["21:00","06:00"],{"7":["22:00","05:00"]},true],300,false,"Public"])",
         nullptr, weekend},
        {"positional schedule with one element", R"([[["21:00","06:00"]],300,false,"Public"])", nullptr},
        {"missing mode", R"({"schedule":{"default_window":["21:00","06:00"]},"grace_seconds":300,"strict_mode":false})",
         "missing field `mode`"},
        {"missing grace and mode", R"({"schedule":{"default_window":["21:00","06:00"]},"strict_mode":false})",
         "missing field `grace_seconds`"},
        {"missing schedule", R"({"grace_seconds":300,"strict_mode":false,"mode":"Public"})",
         "missing field `schedule`"},
        {"schedule without window",
         R"({"schedule":{"weekends_off":true},"grace_seconds":300,"strict_mode":false,"mode":"Public"})",
         "missing field `default_window`"},
        {"key given twice",
         R"({"grace_seconds":1,"schedule":{"default_window":["21:00","06:00"]},"grace_seconds":1,"strict_mode":false,"mode":"Public"})",
         "duplicate field `grace_seconds`"},
        {"lower-case mode",
         R"({"schedule":{"default_window":["21:00","06:00"]},"grace_seconds":300,"strict_mode":false,"mode":"public"})",
         "unknown variant `public`, expected one of `Honor`, `Public`, `Hardcore`"},
        {"grace above u32",
         R"({"schedule":{"default_window":["21:00","06:00"]},"grace_seconds":4294967296,"strict_mode":false,"mode":"Public"})",
         "invalid value: integer `4294967296`, expected u32"},
        {"short positional payload", R"([[["21:00","06:00"]],300,false])",
         "invalid length 3, expected struct AccountSettingsPayload with 4 elements"},
        {"empty positional schedule", R"([[],300,false,"Public"])",
         "invalid length 0, expected struct AccountSchedule with 3 elements"},
        {"long positional schedule", R"([[["21:00","06:00"],{},false,1],300,false,"Public"])", "trailing characters"},
        {"not a record", "null", "invalid type: null, expected struct AccountSettingsPayload"},
        {"trailing text", R"([[["21:00","06:00"]],300,false,"Public"] x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = deserialize_account_settings(std::string_view(c.text));
        if (!c.error) {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(*r, c.want);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(AccountSettings, HonorAndSparseScheduleAreWrittenInFullForm) {
    auto r = deserialize_account_settings(
        R"({"schedule":{"default_window":{"start":"21:00","end":"06:00"}},"grace_seconds":300,"strict_mode":false,"mode":"Honor"})");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(written(*r), kDefaultAccountSettingsText);
}
