#include "desktop/server/base_url.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/files.hpp"
#include "desktop/server/credentials.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

namespace {

std::string config_json(std::string_view extra) {
    return std::string(R"({"windows_by_weekday":{},"weekends_off":false,"default_window":{"start":"21:00","end":"06:00"},)"
                       R"("grace_seconds":300,"strict_mode":false,"watched_apps":[],"mode":"Public",)"
                       R"("overrides_remaining_this_month":2,"pauses_used_this_month":0)") +
           std::string(extra) + "}";
}

}  // namespace

TEST(ResolveApiBaseUrl, CredentialsThenConfigThenDefault) {
    SessionCreds session;
    session.session_jwt = "jwt";
    session.refresh_token = "rt";
    session.base_url = "https://session.example";
    const StoredCredentials device{"dev_1", "dt", "https://device.example"};
    struct Case {
        const char* name;
        std::optional<StoredAllCreds> creds;
        std::optional<std::string> credentials_text;
        std::optional<std::string> config;
        std::string expected;
    };
    const Case cases[] = {
        {"both parts: the device's", StoredAllCreds{session, device}, {}, config_json(R"(,"server_url":"http://cfg")"),
         "https://device.example"},
        {"session only", StoredAllCreds{session, std::nullopt}, {}, config_json(R"(,"server_url":"http://cfg")"),
         "https://session.example"},
        {"no parts: the configured URL", StoredAllCreds{}, {}, config_json(R"(,"server_url":"http://localhost:8787")"),
         "http://localhost:8787"},
        {"broken credentials: the configured URL", {}, "{broken", config_json(R"(,"server_url":"http://cfg")"),
         "http://cfg"},
        {"config without server_url", {}, {}, config_json(""), DEFAULT_SERVER_URL},
        {"config positional form", {}, {}, R"([{},false,{"start":"21:00","end":"06:00"},300,false,[],"Public",2,0,null,"http://pos"])",
         "http://pos"},
        {"config that does not parse", {}, {}, "{not json", DEFAULT_SERVER_URL},
        {"config missing a required key", {}, {}, R"({"server_url":"http://cfg"})", DEFAULT_SERVER_URL},
        {"config with a null server_url", {}, {}, config_json(R"(,"server_url":null)"), DEFAULT_SERVER_URL},
        {"config with a key twice", {}, {}, config_json(R"(,"server_url":"http://a","server_url":"http://b")"),
         DEFAULT_SERVER_URL},
        {"nothing at all", {}, {}, {}, DEFAULT_SERVER_URL},
    };
    for (const auto& c : cases) {
        dw::test::TempDir dir;
        if (c.creds) {
            ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, *c.creds));
        }
        if (c.credentials_text) {
            ASSERT_TRUE(write_file_atomic(dir.path() / CREDENTIALS_FILE, *c.credentials_text));
        }
        if (c.config) {
            ASSERT_TRUE(write_file_atomic(dir.path() / "config.json", *c.config));
        }
        EXPECT_EQ(resolve_api_base_url(dir.path()), c.expected) << c.name;
    }
}
