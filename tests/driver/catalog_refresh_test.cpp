// The catalog refresh against the test peer: every twelve hours after success or failure,
// and only with a device part.
#include "desktop/driver/catalog_refresh.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/files.hpp"
#include "testpeer/catalog_control.hpp"
#include "tests/driver/support/server_passes.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::ServerPasses;

TEST_F(ServerPasses, CatalogRefreshEveryTwelveHoursAfterSuccessOrFailure) {
    link();
    ASSERT_TRUE(testpeer::set_catalog_body(
        peer->store(),
        R"({"version":9,"apps":[)"
        R"({"name":"Code","bundle_id":"com.microsoft.VSCode","category":"editor","exe_id":"code.exe"},)"
        R"({"name":"Xcode","bundle_id":"com.apple.dt.Xcode","category":"editor"}]})"));
    auto& s = start();
    const Instant t0 = now();

    catalog_refresh_step(s, t0);
    EXPECT_EQ(s.last_catalog_fetch_at, t0);
    EXPECT_EQ(s.config.watched_apps, (std::vector<std::string>{"code.exe"}));
    auto saved = read_file(dir.path() / CONFIG_FILE_NAME);
    ASSERT_TRUE(saved);
    auto config = parse_config(*saved);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->watched_apps, s.config.watched_apps);

    // Offline at the next due time: the list stays, and the next try is 12 hours on.
    script("GET", "/v1/watched-apps/catalog", 503, "down");
    const Instant t1 = t0 + 43200s;
    catalog_refresh_step(s, t1 - 1ms);
    EXPECT_EQ(requests("GET", "/v1/watched-apps/catalog"), 1u);
    catalog_refresh_step(s, t1);
    EXPECT_EQ(requests("GET", "/v1/watched-apps/catalog"), 2u);
    EXPECT_EQ(s.last_catalog_fetch_at, t1);
    EXPECT_EQ(s.config.watched_apps, (std::vector<std::string>{"code.exe"}));
    catalog_refresh_step(s, t1 + 1s);
    EXPECT_EQ(requests("GET", "/v1/watched-apps/catalog"), 2u);

    // Without a device part it waits, and tries on every pass.
    ASSERT_TRUE(save_all_creds(creds_path(), {session_for(account.session), std::nullopt}));
    catalog_refresh_step(s, t1 + 43200s);
    catalog_refresh_step(s, t1 + 43201s);
    EXPECT_EQ(requests("GET", "/v1/watched-apps/catalog"), 2u);
    EXPECT_EQ(s.last_catalog_fetch_at, t1);
}
