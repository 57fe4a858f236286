// The check against the test peer: what is offered, what is not, and what fails the
// check before anything is downloaded.
#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "tests/updater/support/update_fixture.hpp"

using namespace dw;
using dw::test::MinisignKey;
using dw::test::release_comment;
using dw::test::UpdateTest;

using UpdateCheckTest = UpdateTest;

TEST_F(UpdateCheckTest, NoUpdateWhileTheServerHasNone) {
    Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    // The check asked the peer (the API base URL) for this target, architecture and version.
    EXPECT_EQ(peer->requests_to("GET", "/v1/updates/linux/x86_64/0.1.7").size(), 1u);
}

TEST_F(UpdateCheckTest, ANewerSignedReleaseIsOffered) {
    offer_new();
    Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    const AvailableUpdate& update = **found;
    EXPECT_EQ(update.current_version, "0.1.7");
    EXPECT_EQ(update.version, "0.1.8");
    EXPECT_EQ(update.notes, "What changed in 0.1.8");
    EXPECT_EQ(update.pub_date, "2025-03-01T12:00:00Z");
    EXPECT_EQ(update.url, peer->base_url() + "/v1/updates/package");
    EXPECT_EQ(update.signature.trusted_comment, release_comment("linux", "x86_64", "0.1.8"));
    EXPECT_EQ(package_requests(), 0u);  // a check downloads nothing
}

TEST_F(UpdateCheckTest, ReleasesThatAreNotNewerAreNotOffered) {
    Updater updater(settings());
    for (const char* version : {"0.1.7", "0.1.6", "0.1.7-rc.1", "0.0.99"}) {
        SCOPED_TRACE(version);
        offer(version, test::kNewProgram, release_comment("linux", "x86_64", version));
        auto found = updater.check();
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(*found);
    }
}

TEST_F(UpdateCheckTest, AReleaseTheSignatureDoesNotVouchForFailsTheCheck) {
    const MinisignKey other;
    const std::string linux_comment = release_comment("linux", "x86_64", "0.1.8");
    struct Case {
        const char* name;
        std::string comment;
        const MinisignKey* signer;
        const char* error;
    };
    const Case cases[] = {
        {"signed for another platform", release_comment("windows", "x86_64", "0.1.8"), nullptr,
         "Update package is signed as 0.1.8 for windows/x86_64, but offered as 0.1.8 for linux/x86_64"},
        {"signed for another processor", release_comment("linux", "aarch64", "0.1.8"), nullptr,
         "Update package is signed as 0.1.8 for linux/aarch64, but offered as 0.1.8 for linux/x86_64"},
        {"an older release offered as newer", release_comment("linux", "x86_64", "0.1.6"), nullptr,
         "Update package is signed as 0.1.6 for linux/x86_64, but offered as 0.1.8 for linux/x86_64"},
        {"the running release offered as newer", release_comment("linux", "x86_64", "0.1.7"), nullptr,
         "Update package is signed as 0.1.7 for linux/x86_64, but offered as 0.1.8 for linux/x86_64"},
        {"minisign's default comment", "timestamp:1735689600\tfile:duskwatch", nullptr,
         "Update signature's trusted comment does not name the `target`"},
        {"signed with another key", linux_comment, &other, "Update signed with key "},
    };
    Updater updater(settings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer("0.1.8", test::kNewProgram, c.comment, c.signer);
        auto found = updater.check();
        ASSERT_FALSE(found);
        EXPECT_TRUE(found.error().starts_with(c.error)) << found.error();
    }
    EXPECT_EQ(package_requests(), 0u);
}

TEST_F(UpdateCheckTest, AnEditedTrustedCommentFailsTheCheck) {
    // An old package, honestly signed as 0.1.6, with its comment rewritten to match the offer.
    testpeer::UpdateOffer o;
    o.version = "0.1.8";
    o.package = test::kOldProgram;
    o.signature = key.sign_bytes(o.package, release_comment("linux", "x86_64", "0.1.6"));
    const auto at = o.signature.find("version:0.1.6");
    ASSERT_NE(at, std::string::npos);
    o.signature.replace(at, 13, "version:0.1.8");
    peer->offer_update(o);

    auto found = Updater(settings()).check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Update signature's trusted comment does not verify");
    EXPECT_EQ(package_requests(), 0u);
}

TEST_F(UpdateCheckTest, ManifestsAndRepliesThatAreNotUpdatesFailTheCheck) {
    const std::string path = "/v1/updates/linux/x86_64/0.1.7";
    const std::string signature = key.sign_bytes("p", release_comment("linux", "x86_64", "0.1.8"));
    auto manifest = [&](const std::string& version, const std::string& url, const std::string& sig) {
        json::Ordered j;
        j["version"] = version;
        j["url"] = url;
        j["signature"] = sig;
        return json::dump_compact(j);
    };
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {"server error", 500, R"({"error":"down"})", R"(Server error (HTTP 500): {"error":"down"})"},
        {"other success", 202, "", "Server error (HTTP 202): "},
        {"not JSON", 200, "<html>", "HTTP error: error decoding response body: "},
        {"no url", 200, R"({"version":"0.1.8","signature":"x"})", "HTTP error: error decoding response body: missing field `url`"},
        {"notes not text", 200, R"({"version":"0.1.8","url":"https://x.example/p","signature":"x","notes":5})",
         "HTTP error: error decoding response body: invalid type"},
        {"version twice", 200, R"({"version":"0.1.8","version":"0.1.9","url":"https://x.example/p","signature":"x"})",
         "HTTP error: error decoding response body: duplicate field `version`"},
        {"not a version", 200, manifest("latest", "https://x.example/p", signature), "Update manifest: Invalid version \"latest\""},
        {"package over plain http", 200, manifest("0.1.8", "http://downloads.example.com/p", signature),
         "Update package address not allowed (https, or http to this computer only): http://downloads.example.com/p"},
        {"not a signature", 200, manifest("0.1.8", "https://x.example/p", "sig"), "Invalid update signature: "},
    };
    Updater updater(settings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testpeer::Fault f;
        f.method = "GET";
        f.path = path;
        f.status = c.status;
        f.body = c.body;
        peer->script_fault(f);
        auto found = updater.check();
        ASSERT_FALSE(found);
        EXPECT_TRUE(found.error().starts_with(c.error)) << found.error();
    }
}

TEST_F(UpdateCheckTest, AMalformedKeyFailsEveryCheckWithoutAsking) {
    auto s = settings();
    s.public_key = "not a key";
    auto found = Updater(s).check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Invalid updater public key: not base64 text");
    EXPECT_TRUE(peer->requests().empty());
}
