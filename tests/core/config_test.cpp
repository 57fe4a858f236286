#include "core/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "tests/support/system_text.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

namespace {

const std::string kDefaultConfigText =
    std::string(R"({"windows_by_weekday":{},"weekends_off":false,"default_window":{"start":"21:00","end":"06:00"},)"
                R"("grace_seconds":300,"strict_mode":false,"watched_apps":[],"mode":"Public",)"
                R"("overrides_remaining_this_month":2,"pauses_used_this_month":0,"last_month_key":null,"server_url":")") +
    DEFAULT_SERVER_URL + R"(","paused_today":false,"idle_threshold_secs":180,"usage_tracking_enabled":true})";

// config.json with only the required keys, changed by `edits`: a new value replaces the
// key's, an empty value drops the key, an unknown key is appended.
std::string config_text(std::vector<std::pair<std::string, std::string>> edits = {}) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"windows_by_weekday", "{}"},
        {"weekends_off", "false"},
        {"default_window", R"({"start":"21:00","end":"06:00"})"},
        {"grace_seconds", "300"},
        {"strict_mode", "false"},
        {"watched_apps", "[]"},
        {"mode", "\"Public\""},
        {"overrides_remaining_this_month", "2"},
        {"pauses_used_this_month", "0"},
    };
    for (auto& [key, value] : edits) {
        auto it = std::find_if(fields.begin(), fields.end(), [&k = key](auto& f) { return f.first == k; });
        if (it == fields.end()) fields.emplace_back(key, value);
        else if (value.empty()) fields.erase(it);
        else it->second = value;
    }
    std::string out = "{";
    for (auto& [key, value] : fields) out += (out.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
    return out + "}";
}

Config full_config() {
    Config c;
    c.windows_by_weekday = {{0, {{21, 30}, {5, 45}}}, {6, {{20, 0}, {3, 0}}}, {123, {{22, 0}, {6, 0}}}};
    c.weekends_off = true;
    c.default_window = {{20, 15}, {5, 5}};
    c.grace_seconds = 5000;
    c.strict_mode = true;
    c.watched_apps = {"code.exe", "Cursor.exe", "t\xC3\xA9rm \"q\".exe", "code.exe"};
    c.mode = Mode::Hardcore;
    c.overrides_remaining_this_month = 255;
    c.pauses_used_this_month = 3;
    c.last_month_key = "2026-02";
    c.server_url = "http://127.0.0.1:8080";
    c.paused_today = true;
    c.idle_threshold_secs = 1;
    c.usage_tracking_enabled = false;
    return c;
}

}  // namespace

TEST(ConfigJson, DefaultsHaveAFixedCompactText) {
    EXPECT_EQ(serialize_config(config_default()), kDefaultConfigText);
    auto back = parse_config(kDefaultConfigText);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, config_default());
}

TEST(ConfigJson, WrittenRecordReadsBackEqual) {
    const Config c = full_config();
    auto back = parse_config(serialize_config(c));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, c);

    test::TempDir dir;
    ASSERT_TRUE(save_config(c, dir.path()));
    auto file = read_file(dir.path() / "config.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, serialize_config(c));
    EXPECT_EQ(*parse_config(*file), c);
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ConfigJson, InputTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: the text must read
        std::function<void(const Config&)> check = [](const Config&) {};
    };
    const Case cases[] = {
        {"only the required keys", config_text(), "",
         [](const Config& c) {
             EXPECT_EQ(c.server_url, DEFAULT_SERVER_URL);
             EXPECT_EQ(c.idle_threshold_secs, 180u);
             EXPECT_TRUE(c.usage_tracking_enabled);
             EXPECT_FALSE(c.paused_today);
             EXPECT_FALSE(c.last_month_key);
             EXPECT_EQ(c, config_default());
         }},
        {"null month key", config_text({{"last_month_key", "null"}}), "",
         [](const Config& c) {
             EXPECT_FALSE(c.last_month_key);
             EXPECT_NE(serialize_config(c).find("\"last_month_key\":null"), std::string::npos);
         }},
        {"month key", config_text({{"last_month_key", "\"2026-01\""}}), "",
         [](const Config& c) { EXPECT_EQ(c.last_month_key, "2026-01"); }},
        {"null server url", config_text({{"server_url", "null"}}), "invalid type: null, expected a string"},
        {"unknown nested key", config_text({{"extra", R"({"a":{"b":[1,{"c":null}]}})"}, {"z", "1.5"}}), "",
         [](const Config& c) { EXPECT_EQ(c, config_default()); }},
        {"no range check on read", config_text({{"grace_seconds", "5000"}, {"idle_threshold_secs", "1"}}), "",
         [](const Config& c) {
             EXPECT_EQ(c.grace_seconds, 5000u);
             EXPECT_EQ(c.idle_threshold_secs, 1u);
         }},
        {"u8 counter max", config_text({{"overrides_remaining_this_month", "255"}}), "",
         [](const Config& c) { EXPECT_EQ(c.overrides_remaining_this_month, 255); }},
        {"u8 counter overflow", config_text({{"pauses_used_this_month", "256"}}),
         "invalid value: integer `256`, expected u8"},
        {"negative counter", config_text({{"overrides_remaining_this_month", "-1"}}),
         "invalid value: integer `-1`, expected u8"},
        {"fraction", config_text({{"grace_seconds", "300.5"}}), "invalid type: floating point `300.5`, expected u32"},
        {"integral fraction", config_text({{"grace_seconds", "300.0"}}),
         "invalid type: floating point `300.0`, expected u32"},
        {"u32 overflow", config_text({{"idle_threshold_secs", "4294967296"}}),
         "invalid value: integer `4294967296`, expected u32"},
        {"boolean as number", config_text({{"weekends_off", "0"}}), "invalid type: integer `0`, expected a boolean"},
        {"watched apps not strings", config_text({{"watched_apps", R"(["a.exe",1])"}}),
         "invalid type: integer `1`, expected a string"},
        {"Honor reads as Public", config_text({{"mode", "\"Honor\""}}), "",
         [](const Config& c) {
             EXPECT_EQ(c.mode, Mode::Public);
             EXPECT_NE(serialize_config(c).find("\"mode\":\"Public\""), std::string::npos);
         }},
        {"mode in object form", config_text({{"mode", R"({"Hardcore":null})"}}), "",
         [](const Config& c) { EXPECT_EQ(c.mode, Mode::Hardcore); }},
        {"mode in lower case", config_text({{"mode", "\"honor\""}}),
         "unknown variant `honor`, expected one of `Honor`, `Public`, `Hardcore`"},
        {"mode object with a value", config_text({{"mode", R"({"Public":1})"}}),
         "invalid type: integer `1`, expected unit variant"},
        {"mode as number", config_text({{"mode", "1"}}), "invalid type: integer `1`, expected enum Mode"},
        {"first missing in field order", config_text({{"grace_seconds", ""}, {"mode", ""}}),
         "missing field `grace_seconds`"},
        {"missing weekday map", config_text({{"windows_by_weekday", ""}}), "missing field `windows_by_weekday`"},
        {"key given twice with equal values", config_text().insert(1, "\"strict_mode\":false,"),
         "duplicate field `strict_mode`"},
        {"byte-order mark", "\xEF\xBB\xBF" + config_text(), "expected value"},
        {"trailing text", config_text() + " x", "trailing characters"},
        {"second value", config_text() + config_text(), "trailing characters"},
        {"surrounding whitespace", " \r\n\t" + config_text() + "\n\n", ""},
        {"not a record", "\"config\"", "invalid type: string \"config\", expected struct Config"},
        {"bad window", config_text({{"default_window", R"({"start":"21:00","end":"06:60"})"}}), "Invalid time"},
        {"bad weekday key", config_text({{"windows_by_weekday", R"({"mon":["21:00","06:00"]})"}}),
         "invalid value: expected key to be a number in quotes"},
        {"weekday keys kept", config_text({{"windows_by_weekday", R"({"7":["22:00","05:00"],"7":["21:00","06:00"]})"}}),
         "", [](const Config& c) { EXPECT_EQ(c.windows_by_weekday, (WeekdayWindows{{7, {{21, 0}, {6, 0}}}})); }},
        {"positional, ten values", R"([{},true,["21:00","06:00"],60,false,["a.exe"],"Hardcore",1,2,null])", "",
         [](const Config& c) {
             EXPECT_TRUE(c.weekends_off);
             EXPECT_EQ(c.grace_seconds, 60u);
             EXPECT_EQ(c.watched_apps, std::vector<std::string>{"a.exe"});
             EXPECT_EQ(c.mode, Mode::Hardcore);
             EXPECT_EQ(c.pauses_used_this_month, 2);
             EXPECT_EQ(c.server_url, DEFAULT_SERVER_URL);
             EXPECT_TRUE(c.usage_tracking_enabled);
         }},
        {"positional, fourteen values",
         R"([{},false,["21:00","06:00"],300,false,[],"Public",2,0,"2026-03","http://x",true,90,false])", "",
         [](const Config& c) {
             EXPECT_EQ(c.last_month_key, "2026-03");
             EXPECT_EQ(c.server_url, "http://x");
             EXPECT_TRUE(c.paused_today);
             EXPECT_EQ(c.idle_threshold_secs, 90u);
             EXPECT_FALSE(c.usage_tracking_enabled);
         }},
        {"positional, nine values", R"([{},false,["21:00","06:00"],300,false,[],"Public",2,0])",
         "invalid length 9, expected struct Config with 14 elements"},
        {"positional, fifteen values",
         R"([{},false,["21:00","06:00"],300,false,[],"Public",2,0,null,"u",true,90,false,1])", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_config(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().to_string();
            c.check(*r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
            EXPECT_GE(r.error().line, 1u);
        }
    }
}

TEST(ConfigJson, ErrorsCarryLineAndColumn) {
    std::string text = "{\n  \"grace_seconds\": 300,\n  \"pauses_used_this_month\": 256\n}";
    EXPECT_EQ(parse_config(text).error().to_string(), "invalid value: integer `256`, expected u8 at line 3 column 31");
    EXPECT_EQ(parse_config("{\n  \"grace_seconds\": 300\n}").error().to_string(),
              "missing field `windows_by_weekday` at line 3 column 1");
}

TEST(SaveConfig, MissingFolderIsAnErrorAndIsNotCreated) {
    test::TempDir dir;
    auto missing = dir.path() / "nope";
    auto r = save_config(config_default(), missing);
    ASSERT_FALSE(r);
#ifdef _WIN32
    EXPECT_EQ(r.error(), "Failed to save config: " + test::system_error_text(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(r.error(), "Failed to save config: No such file or directory");
#endif
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SaveConfig, ReplacesTheOldFileWhole) {
    test::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.path() / "config.json", std::string(10000, 'x')));
    ASSERT_TRUE(save_config(config_default(), dir.path()));
    EXPECT_EQ(*read_file(dir.path() / "config.json"), kDefaultConfigText);
}

TEST(CloneConfig, IsIndependent) {
    Config a = full_config();
    Config b = clone_config(a);
    EXPECT_EQ(a, b);
    b.watched_apps.push_back("x.exe");
    b.windows_by_weekday[1] = {};
    b.last_month_key->append("x");
    EXPECT_EQ(a, full_config());
}

TEST(SetWatchedApps, SavesOnlyWhenTheListChanged) {
    test::TempDir dir;
    const auto file = dir.path() / "config.json";
    auto app = [](const char* id) { return CatalogApp{"Name", id, "Editors & IDEs", std::nullopt}; };

    Config c;
    set_watched_apps(c, {}, dir.path());
    EXPECT_FALSE(std::filesystem::exists(file)) << "empty entries and empty list write nothing";

    std::vector<CatalogApp> entries = {app("code.exe"), app("Cursor.exe"), app("code.exe")};
    set_watched_apps(c, entries, dir.path());
    EXPECT_EQ(c.watched_apps, (std::vector<std::string>{"code.exe", "Cursor.exe", "code.exe"}));
    EXPECT_EQ(parse_config(*read_file(file))->watched_apps, c.watched_apps);

    ASSERT_TRUE(remove_file(file));
    set_watched_apps(c, entries, dir.path());
    EXPECT_FALSE(std::filesystem::exists(file)) << "same ids in the same order write nothing";

    std::vector<CatalogApp> reordered = {app("Cursor.exe"), app("code.exe"), app("code.exe")};
    set_watched_apps(c, reordered, dir.path());
    EXPECT_EQ(c.watched_apps, (std::vector<std::string>{"Cursor.exe", "code.exe", "code.exe"}));
    EXPECT_EQ(parse_config(*read_file(file))->watched_apps, c.watched_apps);

    // A failed save is dropped; the record keeps the new list.
    set_watched_apps(c, {}, dir.path() / "missing");
    EXPECT_TRUE(c.watched_apps.empty());
}

TEST(UrlHost, Table) {
    struct Case { const char* url; const char* host; };
    for (auto c : {Case{"https://api.duskwatch.example", "api.duskwatch.example"},
                   Case{"http://LOCALHOST:8080/v1", "LOCALHOST"}, Case{"localhost:3000", "localhost"},
                   Case{"http://user:pw@host.example:1/x", "host.example"}, Case{"http://a@b@c/", "c"},
                   Case{"http://[::1]:8080/", "::1"}, Case{"http://[::1", "::1"}, Case{"http://h?q=1", "h"},
                   Case{"http://h#frag", "h"}, Case{"a://b://c", "b"}, Case{"", ""}, Case{"http://", ""}}) {
        EXPECT_EQ(url_host(c.url), c.host) << c.url;
    }
}

TEST(IsLocalhostUrl, Table) {
    struct Case { const char* url; bool local; };
    for (auto c : {Case{"http://LOCALHOST:8080", true}, Case{"localhost:3000", true},
                   Case{"http://user@localhost/", true}, Case{"http://[::1]:8080", true},
                   Case{"http://127.0.0.1:8080", true}, Case{"http://127.255.0.9", true},
                   Case{"http://api.localhost", true}, Case{"http://0.0.0.0:1", true},
                   Case{"http://127.1", false}, Case{"http://0177.0.0.1", false}, Case{"http://10.0.0.5", false},
                   Case{"http://127.0.0.256", false}, Case{"http://127.0.0.1.5", false}, Case{"http://127.0.0.", false},
                   Case{"http://127.00.0.1", false}, Case{"http://127.0.0.1.example", false},
                   Case{"http://localhost.example", false}, Case{"https://api.duskwatch.example", false},
                   Case{"http://[::2]", false}, Case{"", false}}) {
        EXPECT_EQ(is_localhost_url(c.url), c.local) << c.url;
    }
}

TEST(ModeText, WrittenAndShownAsItsName) {
    EXPECT_EQ(json::dump_compact(serialize_mode(Mode::Public)), "\"Public\"");
    EXPECT_EQ(json::dump_compact(serialize_mode(Mode::Hardcore)), "\"Hardcore\"");
    EXPECT_EQ(mode_display(Mode::Public), "Public");
    EXPECT_EQ(mode_display(Mode::Hardcore), "Hardcore");
}

TEST(ConfigErrorText, EveryVariant) {
    struct Case { ConfigError e; const char* text; };
    for (const auto& c : {
             Case{ConfigError::invalid_time(), "Invalid time"},
             Case{ConfigError::invalid_grace_seconds(), "Grace seconds must be between 60 and 300"},
             Case{ConfigError::invalid_idle_threshold(), "idle_threshold_secs must be between 60 and 600"},
             Case{ConfigError::pauses_exceed_cap(), "Pauses used exceeds cap"},
             Case{ConfigError::overrides_exceed_cap(), "Overrides used exceeds cap"},
             Case{ConfigError::invalid_month_key(), "Invalid month key"},
             Case{ConfigError::io_error(std::make_error_code(std::errc::no_such_file_or_directory)),
                  "IO error: No such file or directory"},
             Case{ConfigError::message("anything at all"), "anything at all"},
             Case{ConfigError::invalid_weekday_key(7),
                  "windows_by_weekday key 7 is invalid (must be 0-6, Monday-Sunday)"},
         }) {
        EXPECT_EQ(c.e.to_string(), c.text);
    }
}
