// The updater's shell operations as the page calls them: JSON in, JSON out, handles in
// between, progress on the page's channel.
#include <gtest/gtest.h>

#include <mutex>

#include "core/json.hpp"
#include "desktop/updater/updater_operations.hpp"
#include "tests/updater/support/update_fixture.hpp"

using namespace dw;
using dw::test::release_comment;
using dw::test::UpdateTest;

class UpdaterOperationsTest : public UpdateTest {
protected:
    struct Message {
        std::uint64_t channel;
        std::string json;
    };

    Expected<std::string, std::string> call(std::string_view op, const std::string& args = "{}") {
        return operations.call(op, args, [this](std::uint64_t channel, const std::string& json) {
            std::lock_guard lock(mutex);
            messages.push_back({channel, json});
        });
    }
    std::uint64_t rid_of(const Expected<std::string, std::string>& reply) {
        EXPECT_TRUE(reply) << reply.error();
        auto v = json::parse(reply ? *reply : "{}");
        const json::Value* rid = v ? v->find("rid") : nullptr;
        return rid ? rid->unsigned_ : 0;
    }
    std::string download_args(std::uint64_t rid, std::uint64_t channel = 7) {
        return R"({"rid":)" + std::to_string(rid) + R"(,"onEvent":{"channel":)" + std::to_string(channel) + "}}";
    }

    std::mutex mutex;
    std::vector<Message> messages;
    Updater updater{settings()};
    UpdaterOperations operations{updater};
};

TEST_F(UpdaterOperationsTest, CheckDownloadAndInstallAsThePageDoes) {
    auto none = call("updater.check");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, "null");

    offer_new();
    auto update = call("updater.check");
    const auto rid = rid_of(update);
    EXPECT_EQ(*update, R"({"rid":)" + std::to_string(rid) +
                           R"(,"currentVersion":"0.1.7","version":"0.1.8","notes":"What changed in 0.1.8","pubDate":"2025-03-01T12:00:00Z"})");

    auto package = call("updater.download", download_args(rid));
    ASSERT_TRUE(package) << package.error();
    EXPECT_NE(*package, std::to_string(rid));
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front().json, R"({"event":"Started","data":{"contentLength":)" +
                                         std::to_string(test::kNewProgram.size()) + "}}");
    EXPECT_EQ(messages.back().json, R"({"event":"Finished"})");
    for (const auto& m : messages) EXPECT_EQ(m.channel, 7u);
    EXPECT_EQ(test::read_whole(executable()), test::kOldProgram);

    auto installed = call("updater.install", R"({"rid":)" + std::to_string(rid) + R"(,"packageRid":)" + *package + "}");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, "null");
    EXPECT_EQ(test::read_whole(executable()), test::kNewProgram);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterOperationsTest, DownloadAndInstallInOneStep) {
    offer_new();
    const auto rid = rid_of(call("updater.check"));
    auto done = call("updater.download_and_install", download_args(rid, 3));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_whole(executable()), test::kNewProgram);
    EXPECT_EQ(messages.back().json, R"({"event":"Finished"})");
}

TEST_F(UpdaterOperationsTest, FailuresAreTheUpdatersTexts) {
    // A check whose package turns out bad: the download fails, nothing is kept.
    testpeer::UpdateOffer o;
    o.version = "0.1.8";
    o.signature = key.sign_bytes(test::kNewProgram, release_comment("linux", "x86_64", "0.1.8"));
    o.package = test::kOldProgram;
    peer->offer_update(o);
    const auto rid = rid_of(call("updater.check"));
    auto bad = call("updater.download", download_args(rid));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Update package signature does not verify");
    EXPECT_TRUE(leftovers().empty());

    const struct {
        const char* op;
        std::string args;
        const char* error;
    } cases[] = {
        {"updater.download", download_args(rid + 100), "No such update"},
        {"updater.download", R"({"rid":)" + std::to_string(rid) + "}", "updater.download needs `onEvent`, a channel"},
        {"updater.download", R"({"rid":"1","onEvent":{"channel":1}})", "updater.download needs `rid`, a handle number"},
        {"updater.install", R"({"rid":)" + std::to_string(rid) + R"(,"packageRid":999})", "No downloaded package for this update"},
        {"updater.install", R"({"rid":)" + std::to_string(rid) + "}", "updater.install needs `packageRid`, a handle number"},
        {"updater.check", "not json", "updater.check: "},
    };
    for (const auto& c : cases) {
        auto r = call(c.op, c.args);
        ASSERT_FALSE(r) << c.op << " " << c.args;
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
    EXPECT_EQ(test::read_whole(executable()), test::kOldProgram);
}

TEST_F(UpdaterOperationsTest, OnlyTheNewestDownloadIsKeptAndClosingDropsIt) {
    offer_new();
    const auto rid = rid_of(call("updater.check"));
    auto first = call("updater.download", download_args(rid));
    auto second = call("updater.download", download_args(rid));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(leftovers().size(), 1u);
    auto stale = call("updater.install", R"({"rid":)" + std::to_string(rid) + R"(,"packageRid":)" + *first + "}");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "No downloaded package for this update");

    auto closed = call("resources.close", R"({"rid":)" + *second + "}");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(test::read_whole(executable()), test::kOldProgram);
}

TEST_F(UpdaterOperationsTest, TheOperationsItAnswers) {
    for (const char* op : {"updater.check", "updater.download", "updater.install", "updater.download_and_install",
                           "resources.close"})
        EXPECT_TRUE(UpdaterOperations::handles(op)) << op;
    for (const char* op : {"process.restart", "updater.", "app.version", "updater.check "})
        EXPECT_FALSE(UpdaterOperations::handles(op)) << op;
}
