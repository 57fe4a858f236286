#include "ui/harness/page_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <tuple>
#include <vector>

#include "ui/native/page_response.hpp"

namespace dw::ui::harness {
namespace {

class RecordingBackend : public CommandBackend {
public:
    struct Call {
        std::string label, command, args;
    };
    BridgeResult call(std::string_view label, std::string_view command, std::string_view args_json) override {
        std::lock_guard lock(mutex);
        calls.push_back({std::string(label), std::string(command), std::string(args_json)});
        if (command == "get_status") return std::string(R"({"state":"idle"})");
        return unexpected(std::string("Driver not initialized"));
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

struct ServerFixture : testing::Test {
    void start(CommandBackend* backend = nullptr) {
        auto started = PageServer::start(context, {0, backend});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }
    std::string bridge(std::string_view label, std::string_view cmd, std::string args = "{}") {
        auto res = client->Post("/_harness/bridge?label=" + std::string(label) + "&cmd=" + std::string(cmd), args,
                                "application/json");
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    }
    AppContext context = build_app_context(embedded_page_assets());
    std::unique_ptr<PageServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ServerFixture, ServesTheTableWithThePolicyOnEveryResponse) {
    start();
    for (auto key : context.pages->table.keys()) {
        auto res = client->Get(std::string(key));
        ASSERT_TRUE(res) << key;
        EXPECT_EQ(res->status, 200) << key;
        EXPECT_EQ(res->body, context.pages->table.lookup(key));
        EXPECT_EQ(res->get_header_value("Content-Type"), content_type_of(key).value());
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kPagePolicy);
    }
    for (const char* miss : {"/", "/INDEX.html", "/_harness/bridge", "/favicon.ico"}) {
        auto res = client->Get(miss);
        ASSERT_TRUE(res) << miss;
        EXPECT_EQ(res->status, 404) << miss;
        if (std::string_view(miss) != "/_harness/bridge") {
            EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kPagePolicy) << miss;
        }
    }
}

TEST_F(ServerFixture, RoutesShellOperationsThroughThePermissions) {
    start();
    using nlohmann::json;
    const std::tuple<const char*, const char*, json> cases[] = {
        {"main", "window.hide", {{"route", "shell"}, {"allowed", true}}},
        {"reports", "window.hide",
         {{"route", "shell"}, {"allowed", false}, {"error", refusal_text("reports", "window.hide")}}},
        {"main", "window.show", {{"route", "shell"}, {"allowed", false}, {"error", refusal_text("main", "window.show")}}},
        {"reports", "app.version", {{"route", "shell"}, {"allowed", true}, {"value", "0.1.7"}}},
        {"main", "app.name", {{"route", "shell"}, {"allowed", true}, {"value", "Duskwatch"}}},
        {"main", "get_status", {{"route", "command"}}},
    };
    for (const auto& [label, name, expected] : cases)
        EXPECT_EQ(json::parse(bridge(label, name)), expected) << label << " " << name;
}

TEST_F(ServerFixture, HandsCommandsToTheBackendWithTheCallersLabel) {
    RecordingBackend backend;
    start(&backend);
    EXPECT_EQ(bridge("main", "get_status"), R"({"route":"command","reply":{"ok":true,"value":{"state":"idle"}}})");
    EXPECT_EQ(bridge("reports", "get_config", R"({"x":1})"),
              R"({"route":"command","reply":{"ok":false,"error":"Driver not initialized"}})");
    EXPECT_EQ(bridge("main", "window.set_size"), R"({"route":"shell","allowed":true})");
    ASSERT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(backend.calls[1].label, "reports");
    EXPECT_EQ(backend.calls[1].command, "get_config");
    EXPECT_EQ(backend.calls[1].args, R"({"x":1})");
}

}  // namespace
}  // namespace dw::ui::harness
