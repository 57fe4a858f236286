// A local run offers an update through the peer's control interface, as the README shows.
#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "testpeer/routes.hpp"
#include "tests/updater/support/update_fixture.hpp"

using namespace dw;
using dw::test::release_comment;
using dw::test::UpdateTest;

class PeerOfferTest : public UpdateTest {
protected:
    HttpReply control(HttpMethod method, const std::string& body = {}) {
        HttpRequest r;
        r.method = method;
        r.url = peer->base_url() + std::string(testpeer::kControlPrefix) + "/update";
        r.headers = {{testpeer::kControlKeyHeader, peer->control_key()}};
        if (!body.empty()) {
            r.headers.push_back({"Content-Type", "application/json"});
            r.body = body;
        }
        auto reply = client.send(r);
        EXPECT_TRUE(reply) << fmt_sync_error(reply.error());
        return reply ? *reply : HttpReply{};
    }

    HttpClient client = api_client();
};

TEST_F(PeerOfferTest, AnUpdatePutOnThePeerIsOfferedAndServedFromItsFile) {
    const auto package_file = folder.path() / "duskwatch-0.1.8";
    test::write_whole(package_file, test::kNewProgram);
    json::Ordered body;
    body["version"] = "0.1.8";
    body["notes"] = "Faster start";
    body["signature"] = key.sign(package_file, release_comment("linux", "x86_64", "0.1.8"));
    body["package_file"] = package_file.string();
    ASSERT_EQ(control(HttpMethod::Put, json::dump_compact(body)).status, 204);

    Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    EXPECT_EQ((*found)->notes, "Faster start");
    EXPECT_FALSE((*found)->pub_date);
    auto package = updater.download(**found, nullptr);
    ASSERT_TRUE(package) << package.error();
    EXPECT_TRUE(test::read_whole(package->file()) == test::kNewProgram);

    ASSERT_EQ(control(HttpMethod::Delete).status, 204);
    auto none = updater.check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
}

TEST_F(PeerOfferTest, AnOfferThePeerCannotTakeIsRefused) {
    for (const std::string& body : {std::string(R"({"signature":"s"})"), std::string(R"({"version":1,"signature":"s"})"),
                                    std::string(R"({"version":"0.1.8","signature":"s","package_file":"/nonexistent/p"})")}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(control(HttpMethod::Put, body).status, 400);
    }
    auto none = Updater(settings()).check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
}
