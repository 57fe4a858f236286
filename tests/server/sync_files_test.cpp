// settings_sync_state.json, pending_settings.json and the sync status record.
#include "desktop/server/sync_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

namespace {

constexpr const char* kPayload =
    R"({"schedule":{"default_window":{"start":"21:00","end":"06:00"},"windows_by_weekday":{"6":{"start":"22:00","end":"05:00"}},)"
    R"("weekends_off":false},"grace_seconds":180,"strict_mode":true,"mode":"Hardcore"})";

AccountSettingsPayload payload() {
    auto p = deserialize_account_settings(kPayload);
    EXPECT_TRUE(p);
    return p ? *p : AccountSettingsPayload{};
}

class SyncFilesTest : public ::testing::Test {
protected:
    dw::test::TempDir dir;

    void write(const char* name, const std::string& text) { std::ofstream(dir.path() / name) << text; }
    std::string read(const char* name) {
        auto text = read_file(dir.path() / name);
        EXPECT_TRUE(text);
        return text ? *text : std::string();
    }
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        return names;
    }
};

}  // namespace

TEST_F(SyncFilesTest, SyncStateIsWrittenCompactAndReadBack) {
    const SyncState with{12, true, payload()};
    ASSERT_TRUE(save_sync_state(with, dir.path()));
    EXPECT_EQ(read(SYNC_STATE_FILE),
              std::string(R"({"server_version":12,"dirty":true,"last_known_settings":)") + kPayload + "}");
    EXPECT_EQ(load_sync_state(dir.path()), with);
    EXPECT_EQ(listing(), std::vector<std::string>{SYNC_STATE_FILE}) << "no temporary file is left behind";

    const SyncState without{-3, false, std::nullopt};
    ASSERT_TRUE(save_sync_state(without, dir.path()));
    EXPECT_EQ(read(SYNC_STATE_FILE), R"({"server_version":-3,"dirty":false,"last_known_settings":null})");
    EXPECT_EQ(load_sync_state(dir.path()), without);
}

TEST_F(SyncFilesTest, SyncStateReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<SyncState> expected;  // none: the file counts as absent
    };
    const Case cases[] = {
        {"only the version", R"({"server_version":7})", SyncState{7, false, std::nullopt}},
        {"unknown keys skipped", R"({"server_version":7,"note":{"x":1},"dirty":true})", SyncState{7, true, std::nullopt}},
        {"array of all three", std::string(R"([5,true,)") + kPayload + "]", SyncState{5, true, payload()}},
        {"only dirty", R"({"dirty":true})", std::nullopt},
        {"version twice", R"({"server_version":1,"server_version":2})", std::nullopt},
        {"fractional version", R"({"server_version":1.5})", std::nullopt},
        {"dirty as a number", R"({"server_version":1,"dirty":1})", std::nullopt},
        {"damaged settings", R"({"server_version":1,"last_known_settings":{"mode":"Public"}})", std::nullopt},
        {"array of two", "[5,true]", std::nullopt},
        {"array of four", "[5,true,null,1]", std::nullopt},
        {"cut short", R"({"server_version":7,"dirty")", std::nullopt},
        {"empty file", "", std::nullopt},
        {"trailing text", R"({"server_version":7} x)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_sync_state(c.text);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected);
        }
        write(SYNC_STATE_FILE, c.text);
        EXPECT_EQ(load_sync_state(dir.path()), c.expected.value_or(SyncState{}));
    }
}

TEST_F(SyncFilesTest, AMissingSyncStateIsTheDefaultAndAMissingFolderIsAnError) {
    EXPECT_EQ(load_sync_state(dir.path()), (SyncState{0, false, std::nullopt}));
    auto r = save_sync_state(SyncState{1, false, std::nullopt}, dir.path() / "not-there");
    EXPECT_FALSE(r);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "not-there")) << "the folder is not created";
}

TEST_F(SyncFilesTest, PendingSettingsRoundTripAndClearing) {
    EXPECT_EQ(load_pending_settings(dir.path()), std::nullopt);
    const PendingSettings pending{payload(), 9};
    ASSERT_TRUE(save_pending_settings(pending, dir.path()));
    EXPECT_EQ(read(PENDING_SETTINGS_FILE), std::string(R"({"settings":)") + kPayload + R"(,"server_version":9})");
    EXPECT_EQ(load_pending_settings(dir.path()), pending);

    ASSERT_TRUE(clear_pending_settings(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / PENDING_SETTINGS_FILE));
    EXPECT_FALSE(clear_pending_settings(dir.path())) << "a missing file is reported";
}

TEST_F(SyncFilesTest, DamagedPendingSettingsCountAsNothingWaiting) {
    const std::string cases[] = {
        R"({"server_version":9})",
        std::string(R"({"settings":)") + kPayload + "}",
        std::string(R"({"settings":)") + kPayload + R"(,"server_version":"9"})",
        std::string("[") + kPayload + "]",
        "null",
        "{",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        write(PENDING_SETTINGS_FILE, text);
        EXPECT_EQ(load_pending_settings(dir.path()), std::nullopt);
    }
    write(PENDING_SETTINGS_FILE, std::string("[") + kPayload + ",4]");
    EXPECT_EQ(load_pending_settings(dir.path()), (PendingSettings{payload(), 4}));
}

TEST(SyncStatusJson, StatusThenLockedUntil) {
    std::string out = "x";
    serialize_sync_status(SettingsSyncStatus{"locked", "06:00"}, out);
    EXPECT_EQ(out, R"(x{"status":"locked","locked_until":"06:00"})");
    std::string idle;
    serialize_sync_status(SettingsSyncStatus{}, idle);
    EXPECT_EQ(idle, R"({"status":"idle","locked_until":null})");
}
