// The catalog commands against the test peer.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/catalog.hpp"
#include "core/config.hpp"
#include "core/files.hpp"
#include "core/json_write.hpp"
#include "testpeer/catalog_control.hpp"
#include "tests/server/support/closed_port.hpp"
#include "tests/shell/support/linked_shell.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

// The client gives up after 300 ms here, so a delayed peer is a time-out at once.
ApplicationOptions quick_client() {
    ApplicationOptions o;
    o.api_client = {300ms, 200ms};
    return o;
}

std::string embedded_reply() {
    const Catalog catalog = load_embedded_catalog();
    json::Ordered apps = json::Ordered::array();
    for (const auto& a : catalog.apps) apps.push_back(serialize_catalog_app(a));
    json::Ordered j = json::Ordered::object();
    j["version"] = catalog.version;
    j["apps"] = apps;
    return json::dump_compact(j);
}

class CatalogCommands : public LinkedShellTest {
protected:
    CatalogCommands() : LinkedShellTest(true, quick_client()) {}

    testpeer::Fault catalog_fault(int status, std::string body = {}) {
        testpeer::Fault f;
        f.method = "GET";
        f.path = "/v1/watched-apps/catalog";
        f.status = status;
        f.body = std::move(body);
        return f;
    }
};

TEST_F(CatalogCommands, TheCatalogComesFromTheServerWithoutExecutableIds) {
    ASSERT_TRUE(testpeer::set_catalog_body(peer->store(), R"({"version":9,"apps":[
        {"name":"Code","bundle_id":"com.microsoft.VSCode","category":"Editor","exe_id":"code.exe"},
        {"name":"Mac only","bundle_id":"com.example.mac","category":"Editor"}]})"));
    EXPECT_EQ(describe(invoke("get_catalog")),
              R"(ok {"version":9,"apps":[{"name":"Code","bundle_id":"code.exe","category":"Editor"}]})");
    EXPECT_EQ(describe(invoke("get_watched_apps_catalog")),
              R"(ok [{"name":"Code","bundle_id":"code.exe","category":"Editor"}])");
}

TEST_F(CatalogCommands, SyncNowHandsTheCatalogToTheDriverAndAnUnchangedOneWritesNothing) {
    ASSERT_TRUE(testpeer::set_catalog_body(peer->store(), R"({"version":9,"apps":[
        {"name":"Code","bundle_id":"com.microsoft.VSCode","category":"Editor","exe_id":"code.exe"},
        {"name":"Git","bundle_id":"git","category":"Git","exe_id":"git.exe"}]})"));
    EXPECT_EQ(describe(invoke_driving("sync_catalog_now")), R"(ok {"ok":true,"total_apps":2})");
    auto text = read_file(dir.path() / CONFIG_FILE_NAME);
    ASSERT_TRUE(text);
    auto config = parse_config(*text);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->watched_apps, (std::vector<std::string>{"code.exe", "git.exe"}));

    // The same list again: the count, and config.json as it was.
    ASSERT_TRUE(write_file_atomic(dir.path() / CONFIG_FILE_NAME, " " + *text));
    EXPECT_EQ(describe(invoke_driving("sync_catalog_now")), R"(ok {"ok":true,"total_apps":2})");
    EXPECT_EQ(read_file(dir.path() / CONFIG_FILE_NAME).value(), " " + *text);
}

TEST_F(CatalogCommands, FailuresNameOnlyTheHostAndGetCatalogFallsBackSilently) {
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // gives the base URL
        std::string message;
    };
    const std::string host = "127.0.0.1";
    const std::vector<Case> cases = {
        {"closed port, with a path", [] { return unreachable_base_url() + "/api/v2"; }, "can't reach 127.0.0.1"},
        {"delayed peer",
         [this] {
             auto f = catalog_fault(0);
             f.delay = 2s;
             peer->script_fault(f);
             return peer->base_url();
         },
         "127.0.0.1 timed out"},
        {"server error",
         [this] {
             peer->script_fault(catalog_fault(503, "maintenance"));
             return peer->base_url();
         },
         "127.0.0.1 returned HTTP 503"},
        {"unreadable catalog",
         [this] {
             peer->script_fault(catalog_fault(200, "<html>not a catalog</html>"));
             return peer->base_url();
         },
         "127.0.0.1 sent an unreadable catalog"},
        {"catalog missing its version",
         [this] {
             peer->script_fault(catalog_fault(200, R"({"apps":[]})"));
             return peer->base_url();
         },
         "127.0.0.1 sent an unreadable catalog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = c.arrange();
        save_credentials(base, true, true);
        testing::internal::CaptureStderr();
        EXPECT_EQ(describe(invoke("sync_catalog_now")), "err " + c.message);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("Sync Now: catalog fetch from " + base + " failed: ")) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

        // The same failure once more, for get_catalog: the embedded catalog.
        c.arrange();
        EXPECT_EQ(describe(invoke("get_catalog")), "ok " + embedded_reply());
        peer->clear_faults();
    }
}

class UnlinkedCatalogCommands : public LinkedShellTest {
protected:
    UnlinkedCatalogCommands() : LinkedShellTest(false) {}
};

TEST_F(UnlinkedCatalogCommands, EveryCatalogCommandNeedsADriver) {
    for (const char* command : {"get_catalog", "get_watched_apps_catalog", "sync_catalog_now"})
        EXPECT_EQ(describe(invoke(command)), "err Driver not initialized") << command;
    EXPECT_TRUE(peer->requests().empty());
}

}  // namespace
}  // namespace dw::test
