// The page bridge's routing, subscriptions and document numbers on the fake shell's main
// thread, with the backend's views as plain handles.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>

#include "core/json.hpp"
#include "desktop/shell/page_bridge.hpp"
#include "tests/support/fake_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {
namespace {

// Commands answer "command <label> <name> <args>", operations "operation <label> <name> <args>".
class RecordingHost final : public BridgeHost {
public:
    void command(CommandCall call) override {
        call.reply.ok(nlohmann::json("command " + call.window_label + " " + call.command + " " + call.args_json).dump());
    }
    void operation(const std::string& label, const std::string& op, const std::string& args_json,
                   CommandReply reply) override {
        reply.ok(nlohmann::json("operation " + label + " " + op + " " + args_json).dump());
    }
};

// A name with a dot is an operation; only the listed pairs are granted.
class TableGate final : public OperationGate {
public:
    bool is_operation(std::string_view name) const override { return name.find('.') != std::string_view::npos; }
    Expected<void, std::string> check(std::string_view label, std::string_view name) const override {
        if (granted.contains({std::string(label), std::string(name)})) return {};
        return unexpected(std::string(name) + " not allowed on window \"" + std::string(label) + "\"");
    }
    std::set<std::pair<std::string, std::string>> granted{
        {"main", "event.listen"}, {"main", "event.unlisten"}, {"reports", "event.listen"}, {"main", "window.hide"}};
};

class RecordingScripts final : public PageScripts {
public:
    void run_event(PageView view, std::uint64_t handler, std::uint64_t id, const std::string& event,
                   const std::string& payload_json) override {
        runs.push_back(name_of(view) + " event " + std::to_string(handler) + " " + std::to_string(id) + " " + event +
                       " " + payload_json);
    }
    void run_callback(PageView view, std::uint64_t handler, const std::string& message_json) override {
        runs.push_back(name_of(view) + " callback " + std::to_string(handler) + " " + message_json);
    }
    static std::string name_of(PageView view) { return *static_cast<const std::string*>(view); }
    std::vector<std::string> runs;
};

class PageBridgeTest : public ::testing::Test {
protected:
    PageBridgeTest() {
        shell.on_main([&] {
            bridge.add_view(&main_view, "main");
            bridge.add_view(&reports_view, "reports");
        });
    }

    // The reply as "ok <json>" or "err <text>", the message handled on the main thread.
    std::string send(const std::string& view, const std::string& name, const std::string& args_json) {
        std::optional<CommandResult> got;
        PageView handle = view == "main" ? &main_view : view == "reports" ? &reports_view : &stray_view;
        shell.on_main([&] {
            bridge.message(handle, name, args_json, CommandReply([&](CommandResult r) { got = std::move(r); }));
        });
        if (!got) return "no reply";
        return *got ? "ok " + **got : "err " + got->error();
    }

    std::vector<std::string> runs() {
        shell.loop().drain();
        return std::exchange(scripts.runs, {});
    }

    TempDir dir;
    FakeShell shell{dir.path()};
    RecordingHost host;
    TableGate gate;
    RecordingScripts scripts;
    const std::string main_view = "main-view", reports_view = "reports-view", stray_view = "stray-view";
    PageBridge bridge{shell.loop(), host, gate, scripts};
};

TEST_F(PageBridgeTest, MessagesGoByTheSendingViewAndThePermissionTable) {
    const std::string big(70000, 'x');
    const struct {
        const char* view;
        std::string name;
        std::string args;
        std::string reply;
    } cases[] = {
        {"reports", "echo", R"({"label":"main"})", R"(ok "command reports echo {\"label\":\"main\"}")"},
        // The dispatcher bounds a command's size itself.
        {"main", "echo", big, "ok " + nlohmann::json("command main echo " + big).dump()},
        {"main", "window.hide", "{}", R"(ok "operation main window.hide {}")"},
        {"reports", "window.hide", "{}", R"(err window.hide not allowed on window "reports")"},
        {"main", "window.hide", big, "err Command message larger than 65536 bytes"},
        {"main", "window.hide", std::string(65536 - 11, 'x'), "ok " + nlohmann::json("operation main window.hide " +
                                                                               std::string(65536 - 11, 'x')).dump()},
        {"main", "window.hide", std::string(65536 - 10, 'x'), "err Command message larger than 65536 bytes"},
        {"stray", "echo", "{}", "err Refused: the sending page is not one of the program's pages"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(send(c.view, c.name, c.args), c.reply) << c.view << " " << c.name << " " << c.args.substr(0, 40);
}

TEST_F(PageBridgeTest, ListenAndUnlistenDecodeTheirArguments) {
    const struct {
        const char* name;
        std::string args;
        std::string reply;
    } cases[] = {
        {"event.listen", "{", "err event.listen: " + json::parse("{").error().to_string()},
        {"event.listen", R"({"event":"status-changed"})",
         "err event.listen needs the event name and the page's handler number"},
        {"event.listen", R"({"event":"status-changed","handler":-1})",
         "err event.listen needs the event name and the page's handler number"},
        {"event.listen", R"({"event":7,"handler":1})", "err event.listen needs the event name and the page's handler number"},
        {"event.listen", R"({"event":"status-changed","handler":1,"target":"main"})",
         R"(err event.listen: only the target "any" is offered)"},
        {"event.listen", R"({"event":"status-changed","handler":1,"target":"any"})", "ok 1"},
        {"event.listen", R"({"event":"status-changed","handler":2})", "ok 2"},
        {"event.unlisten", "", "err event.unlisten: " + json::parse("").error().to_string()},
        {"event.unlisten", R"({"event":"status-changed"})",
         "err event.unlisten needs the event name and the subscription number"},
        // Another event's name or an unknown number leaves the subscriptions as they are.
        {"event.unlisten", R"({"event":"other","id":1})", "ok null"},
        {"event.unlisten", R"({"event":"status-changed","id":9})", "ok null"},
    };
    for (const auto& c : cases) EXPECT_EQ(send("main", c.name, c.args), c.reply) << c.name << " " << c.args;
    shell.on_main([&] { EXPECT_EQ(bridge.listener_count("main", "status-changed"), 2u); });
    EXPECT_EQ(send("main", "event.unlisten", R"({"event":"status-changed","id":1})"), "ok null");
    shell.on_main([&] {
        EXPECT_EQ(bridge.listener_count("main", "status-changed"), 1u);
        EXPECT_EQ(bridge.listener_count("reports", "status-changed"), 0u);
    });
}

TEST_F(PageBridgeTest, EventsReachTheListenersAndANewDocumentDropsThem) {
    ASSERT_EQ(send("main", "event.listen", R"({"event":"status-changed","handler":4})"), "ok 1");
    ASSERT_EQ(send("reports", "event.listen", R"({"event":"status-changed","handler":7})"), "ok 2");
    ASSERT_EQ(send("reports", "event.listen", R"({"event":"other","handler":8})"), "ok 3");
    EXPECT_TRUE(bridge.emit("status-changed", R"({"state":"idle"})"));
    // Text that is not UTF-8 reaches the page replaced.
    EXPECT_TRUE(bridge.emit("other", "\"\xff\""));
    EXPECT_EQ(runs(), (std::vector<std::string>{R"(main-view event 4 1 status-changed {"state":"idle"})",
                                                R"(reports-view event 7 2 status-changed {"state":"idle"})",
                                                "reports-view event 8 3 other \"\xEF\xBF\xBD\""}));

    shell.on_main([&] { bridge.document_changed(&main_view); });
    EXPECT_TRUE(bridge.emit("status-changed", "1"));
    EXPECT_EQ(runs(), std::vector<std::string>{"reports-view event 7 2 status-changed 1"});
    shell.on_main([&] { bridge.remove_view(&reports_view); });
    EXPECT_TRUE(bridge.emit("status-changed", "2"));
    EXPECT_TRUE(runs().empty());
}

TEST_F(PageBridgeTest, AHiddenViewKeepsOnlyTheNewestTickOfEachSubscriptionUntilShown) {
    ASSERT_EQ(send("main", "event.listen", R"({"event":"status-changed","handler":4})"), "ok 1");
    ASSERT_EQ(send("main", "event.listen", R"({"event":"clock","handler":5})"), "ok 2");
    ASSERT_EQ(send("main", "event.listen", R"({"event":"unlinked","handler":6})"), "ok 3");
    ASSERT_EQ(send("reports", "event.listen", R"({"event":"status-changed","handler":7})"), "ok 4");
    auto shown = [&](bool on) { shell.on_main([&] { bridge.set_shown(&main_view, on); }); };
    auto ticks = [&](const std::vector<std::pair<std::string, std::string>>& sent) {
        for (const auto& [event, payload] : sent) EXPECT_TRUE(bridge.emit_tick(event, payload));
    };

    // Hidden, nothing goes to the view; the shown view gets every tick. Shown, the hidden
    // view gets the newest of each event, in the order those came.
    shown(false);
    ticks({{"status-changed", "1"}, {"clock", R"("a")"}, {"status-changed", "2"}, {"status-changed", "\"\xff\""}});
    EXPECT_EQ(runs(), (std::vector<std::string>{"reports-view event 7 4 status-changed 1",
                                                "reports-view event 7 4 status-changed 2",
                                                "reports-view event 7 4 status-changed \"\xEF\xBF\xBD\""}));
    shown(true);
    EXPECT_EQ(runs(), (std::vector<std::string>{R"(main-view event 5 2 clock "a")",
                                                "main-view event 4 1 status-changed \"\xEF\xBF\xBD\""}));
    shown(true);
    ticks({{"status-changed", "3"}});
    EXPECT_EQ(runs(), (std::vector<std::string>{"main-view event 4 1 status-changed 3",
                                                "reports-view event 7 4 status-changed 3"}));

    // Any other event reaches a hidden view at once, after what the view kept; a kept tick
    // of that same event is older than it and goes unsent.
    shown(false);
    ticks({{"status-changed", "4"}, {"clock", R"("b")"}});
    EXPECT_TRUE(bridge.emit("unlinked", "null"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"reports-view event 7 4 status-changed 4",
                                                "main-view event 4 1 status-changed 4",
                                                R"(main-view event 5 2 clock "b")",
                                                "main-view event 6 3 unlinked null"}));
    ticks({{"status-changed", "5"}});
    EXPECT_TRUE(bridge.emit("status-changed", "6"));
    shown(true);
    EXPECT_EQ(runs(), (std::vector<std::string>{"reports-view event 7 4 status-changed 5",
                                                "main-view event 4 1 status-changed 6",
                                                "reports-view event 7 4 status-changed 6"}));

    // A tick goes only to the subscriptions there were when it came: a later one, a
    // dropped one and those of a new document do not get it.
    shown(false);
    ticks({{"status-changed", "7"}, {"clock", R"("c")"}});
    ASSERT_EQ(send("main", "event.listen", R"({"event":"status-changed","handler":8})"), "ok 5");
    ASSERT_EQ(send("main", "event.unlisten", R"({"event":"clock","id":2})"), "ok null");
    shown(true);
    EXPECT_EQ(runs(), (std::vector<std::string>{"reports-view event 7 4 status-changed 7",
                                                "main-view event 4 1 status-changed 7"}));
    shown(false);
    ticks({{"status-changed", "8"}});
    shell.on_main([&] { bridge.document_changed(&main_view); });
    ASSERT_EQ(send("main", "event.listen", R"({"event":"status-changed","handler":9})"), "ok 6");
    shown(true);
    EXPECT_EQ(runs(), std::vector<std::string>{"reports-view event 7 4 status-changed 8"});

    // A view the bridge does not know is left alone.
    shell.on_main([&] { bridge.set_shown(&stray_view, false); });
    ticks({{"status-changed", "9"}});
    EXPECT_EQ(runs(), (std::vector<std::string>{"main-view event 9 6 status-changed 9",
                                                "reports-view event 7 4 status-changed 9"}));
}

TEST_F(PageBridgeTest, ACallbackReachesOnlyTheDocumentThatMadeIt) {
    PageRef first, second, reports;
    shell.on_main([&] {
        first = bridge.page("main");
        reports = bridge.page("reports");
        EXPECT_EQ(bridge.page("ghost").document, 0u);
        bridge.document_changed(&main_view);
        second = bridge.page("main");
    });
    EXPECT_NE(first.document, 0u);
    EXPECT_NE(first.document, reports.document);
    EXPECT_NE(second.document, first.document);
    EXPECT_NE(second.document, reports.document);

    EXPECT_TRUE(bridge.call_back(first, 1, R"({"n":1})"));
    EXPECT_TRUE(bridge.call_back(PageRef{"reports", second.document}, 1, R"({"n":2})"));
    EXPECT_TRUE(bridge.call_back(second, 1, R"({"n":3})"));
    EXPECT_TRUE(bridge.call_back(reports, 5, R"({"n":4})"));
    EXPECT_EQ(runs(), (std::vector<std::string>{R"(main-view callback 1 {"n":3})", R"(reports-view callback 5 {"n":4})"}));

    // The main loop has gone: nothing more is taken.
    shell.loop().stop();
    EXPECT_FALSE(bridge.emit("status-changed", "1"));
    EXPECT_FALSE(bridge.call_back(second, 1, "null"));
}

}  // namespace
}  // namespace dw::test
