// The catalog fetch against the peer's catalog endpoint: the Windows view, the fallbacks to
// the embedded catalog, and what each task hands back.
#include "desktop/server/catalog_fetch.hpp"

#include <gtest/gtest.h>

#include "tests/server/support/closed_port.hpp"
#include "tests/server/support/peer_fixture.hpp"
#include "testpeer/catalog_control.hpp"

using namespace dw;

namespace {

class CatalogFetchTest : public dw::test::PeerTest {
protected:
    void serve(const std::string& body) { ASSERT_TRUE(testpeer::set_catalog_body(peer->store(), body)); }
};

std::string app(const char* name, const char* bundle, const char* category, const char* exe = nullptr) {
    std::string out = std::string(R"({"name":")") + name + R"(","bundle_id":")" + bundle + R"(","category":")" +
                      category + "\"";
    if (exe) out += std::string(R"(,"exe_id":)") + exe;
    return out + "}";
}

}  // namespace

TEST_F(CatalogFetchTest, RepliesAndWhatEachTaskMakesOfThem) {
    const Catalog embedded = load_embedded_catalog();
    ASSERT_FALSE(embedded.apps.empty());
    struct Case {
        const char* name;
        int status;  // 200: the body is the peer's catalog; otherwise a scripted reply
        std::string body;
        std::optional<Catalog> fetched;  // none: an error
        bool http_error;                 // otherwise SyncError::Server with `status`
    };
    const Case cases[] = {
        {"empty list keeps the server's version", 200, R"({"version":7,"apps":[]})", Catalog{7, {}}, false},
        {"absent list is an empty one", 200, R"({"version":7,"_note":"x"})", Catalog{7, {}}, false},
        {"no Windows entries: the embedded catalog", 200,
         R"({"version":7,"apps":[)" + app("Alfred", "com.alfred", "Productivity") + "," +
             app("BBEdit", "com.bbedit", "Editors", "null") + "," + app("Nova", "com.nova", "Editors") + "]}",
         embedded, false},
        {"mixed list keeps the Windows entries in order", 200,
         R"({"version":7,"apps":[)" + app("Alacritty", "org.alacritty", "Terminals", R"("alacritty.exe")") + "," +
             app("Alfred", "com.alfred", "Productivity") + "," + app("Cursor", "", "AI", R"("cursor.exe")") + "]}",
         Catalog{7, {{"Alacritty", "alacritty.exe", "Terminals", std::nullopt}, {"Cursor", "cursor.exe", "AI", std::nullopt}}},
         false},
        {"version missing", 200, R"({"apps":[]})", std::nullopt, true},
        {"negative version", 200, R"({"version":-1,"apps":[]})", std::nullopt, true},
        {"fractional version", 200, R"({"version":7.5,"apps":[]})", std::nullopt, true},
        {"app without category", 200, R"({"version":7,"apps":[{"name":"A","bundle_id":"a"}]})", std::nullopt, true},
        {"key given twice", 200, R"({"version":7,"version":8})", std::nullopt, true},
        {"not JSON", 200, "catalog", std::nullopt, true},
        {"server error", 503, "maintenance", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        if (c.status == 200) serve(c.body);
        else script("GET", "/v1/watched-apps/catalog", c.status, c.body, 0);

        auto fetched = fetch_catalog(client, peer->base_url());
        auto synced = sync_catalog_task(peer->base_url());
        const Catalog shown = fetch_catalog_task(peer->base_url());

        if (c.fetched) {
            ASSERT_TRUE(fetched) << fmt_sync_error(fetched.error());
            EXPECT_EQ(*fetched, *c.fetched);
            ASSERT_TRUE(synced);
            EXPECT_EQ(*synced, *c.fetched);
            EXPECT_EQ(shown, *c.fetched);
            continue;
        }
        ASSERT_FALSE(fetched);
        if (c.http_error) {
            EXPECT_TRUE(fetched.error().is<SyncError::Http>()) << fmt_sync_error(fetched.error());
        } else {
            EXPECT_EQ(fetched.error(), SyncError(SyncError::Server{c.body, static_cast<std::uint16_t>(c.status)}));
        }
        ASSERT_FALSE(synced);
        EXPECT_EQ(synced.error(), fetched.error());
        EXPECT_EQ(shown, embedded);
    }
}

TEST_F(CatalogFetchTest, TheRequestCarriesNothingAndThePeerServesTheEmbeddedDocument) {
    auto fetched = fetch_catalog(client, peer->base_url());
    ASSERT_TRUE(fetched) << fmt_sync_error(fetched.error());
    EXPECT_EQ(*fetched, load_embedded_catalog());
    auto sent = peer->requests_to("GET", "/v1/watched-apps/catalog");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].body, "");
}

TEST(CatalogFetchTransport, AnUnreachableServerFallsBackOnlyForTheCatalogView) {
    const std::string base = dw::test::unreachable_base_url();
    auto synced = sync_catalog_task(base);
    ASSERT_FALSE(synced);
    EXPECT_TRUE(synced.error().is<SyncError::Http>());
    EXPECT_EQ(fetch_catalog_task(base), load_embedded_catalog());
}
