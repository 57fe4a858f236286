// The page bridge between real web views and the native side: who sent a message, what a
// window may call, and events to the listening pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <thread>

#include "gtk/reply_resources.hpp"
#include "tests/gtk/support/gtk_shell_fixture.hpp"

namespace dw::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>fixture</title>
<script type="module" src="/page.js"></script></head>
<body><div id="app">fixture</div></body></html>)";

class BridgeTest : public GtkShellTest {
protected:
    BridgeTest() {
        pages["/page.html"] = kPage;
        pages["/page.js"] = "document.getElementById('app').textContent = 'module ran';";
    }
};

TEST_F(BridgeTest, CommandsCarryTheLabelOfTheSendingView) {
    auto main = open("main", "page.html");
    auto reports = open("reports", "page.html");
    ASSERT_TRUE(main && reports);
    screenshot_window("bridge-fixture-main", main->gtk_window());

    EXPECT_EQ(run(*main, "return document.getElementById('app').textContent;"), R"("module ran")");
    // The page names another window: the native side goes by the view.
    EXPECT_EQ(json_of(run(*reports, "return await window.__duskwatch.invoke('echo', {label: 'main', n: 1});")),
              json_of(R"({"args":{"label":"main","n":1},"label":"reports"})"));
    EXPECT_EQ(json_of(run(*main, "return await window.__duskwatch.invoke('echo');")),
              json_of(R"({"args":{},"label":"main"})"));
    // A refusal reaches the page as the native text itself.
    EXPECT_EQ(run(*main, "try { await window.__duskwatch.invoke('get_status ', {}); return 'resolved'; }"
                         " catch (e) { return e; }"),
              R"("Command get_status  not found")");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].window_label, "reports");
    EXPECT_EQ(calls[1].window_label, "main");
    EXPECT_EQ(run(*main, "return window.__testErrors;"), "[]");
}

// The name a page sends reaches the dispatcher whole, never cut at a NUL or at an
// unpaired surrogate into the name of another command.
TEST_F(BridgeTest, ACommandNameReachesTheNativeSideWhole) {
    using namespace std::string_literals;
    auto main = open("main", "page.html");
    ASSERT_TRUE(main);
    const struct {
        const char* literal;  // the name as the page script writes it
        std::string name;     // as the native side gets it
    } cases[] = {
        {R"('get_status\u0000xyz')", "get_status\0xyz"s},
        {R"('get_status\u0000')", "get_status\0"s},
        {R"('get_status\ud800xyz')", "get_status\xED\xA0\x80xyz"},
        {R"('get_status\udfff')", "get_status\xED\xBF\xBF"},
        {R"('\u263e moon \ud83c\udf19')", "\xE2\x98\xBE moon \xF0\x9F\x8C\x99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const std::size_t before = calls.size();
        EXPECT_EQ(run(*main, std::string("try { await window.__duskwatch.invoke(") + c.literal +
                                 ", {}); return 'resolved'; } catch (e) { return 'rejected'; }"),
                  R"("rejected")");
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().command, c.name);
        EXPECT_EQ(calls.back().window_label, "main");
    }
}

TEST_F(BridgeTest, ShellOperationsFollowThePermissionTable) {
    auto main = open("main", "page.html");
    auto reports = open("reports", "page.html");
    ASSERT_TRUE(main && reports);
    struct Case {
        gtk::WebWindow* window;
        const char* op;
        const char* args;
        const char* reply;  // JSON of the resolved value, or the rejection's text as JSON
    };
    const Case cases[] = {
        {main.get(), "app.version", "{}", R"("0.1.7")"},
        {reports.get(), "app.version", "{}", R"("0.1.7")"},
        {main.get(), "window.set_size", "{label: 'main', size: {width: 400, height: 300}}", "null"},
        {reports.get(), "window.set_size", "{label: 'reports', size: {width: 400, height: 300}}",
         R"("window.set_size not allowed on window \"reports\"")"},
        {reports.get(), "window.hide", "{}", R"("window.hide not allowed on window \"reports\"")"},
        {main.get(), "window.close", "{}", R"("window.close not allowed on window \"main\"")"},
        {main.get(), "window.show", "{}", R"("window.show not allowed on window \"main\"")"},
        {reports.get(), "process.restart", "{}", R"("process.restart not allowed on window \"reports\"")"},
        {reports.get(), "updater.check", "{}", R"("updater.check not allowed on window \"reports\"")"},
        {main.get(), "updater.check", "{}", "null"},
        {main.get(), "resources.close", "{rid: 1}", "null"},
        {main.get(), "notification.notify", "{}", R"("notification.notify not allowed on window \"main\"")"},
    };
    for (const Case& c : cases) {
        const std::string script = std::string("try { return await window.__duskwatch.invoke('") + c.op +
                                   "', " + c.args + "); } catch (e) { return e; }";
        EXPECT_EQ(run(*c.window, script), c.reply) << c.window->label() << " " << c.op << " " << c.args;
    }
    // What the granted calls did: the size is reported at once, and the window system
    // confirms it.
    auto size = main->outer_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (PhysicalSize{400, 300}));
    EXPECT_TRUE(run_loop_until([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(main->gtk_window()), &a);
        return a.width == 400 && a.height == 300;
    }, kPageLimit)) << [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(main->gtk_window()), &a);
        return std::to_string(a.width) + "x" + std::to_string(a.height);
    }();
    EXPECT_EQ(run(*main, "return await window.__duskwatch.invoke('window.hide', {label: 'main'});"), "null");
    EXPECT_FALSE(*main->is_visible());
    EXPECT_TRUE(calls.empty()) << "operations never reach the command dispatcher";
}

TEST_F(BridgeTest, ACallbackIsCalledBackOnlyInTheDocumentThatMadeIt) {
    auto main = open("main", "page.html");
    ASSERT_TRUE(main);
    const std::string listen = "window.heard = []; return window.__duskwatch.registerCallback((m) => heard.push(m));";
    const std::string handler = run(*main, listen);
    ASSERT_EQ(handler, "1");
    const PageRef first = shell->bridge().page("main");
    std::thread([&] { EXPECT_TRUE(shell->bridge().call_back(first, 1, R"({"n":1})")); }).join();
    ASSERT_TRUE(run_loop_until([&] { return run(*main, "return heard.length;") == "1"; }, kPageLimit));
    EXPECT_EQ(json_of(run(*main, "return heard;")), json_of(R"([{"n":1}])"));

    // Reloaded, the page hands out the same number again, to another function.
    webkit_web_view_reload(main->view());
    ASSERT_TRUE(run_loop_until([&] { return shell->bridge().page("main").document != first.document; }, kPageLimit));
    ASSERT_TRUE(wait_loaded(main->view()));
    ASSERT_EQ(run(*main, listen), handler);
    EXPECT_TRUE(shell->bridge().call_back(first, 1, R"({"n":2})"));
    EXPECT_TRUE(shell->bridge().call_back(PageRef{"reports", first.document}, 1, R"({"n":3})"));
    EXPECT_TRUE(shell->bridge().call_back(shell->bridge().page("main"), 1, R"({"n":4})"));
    ASSERT_TRUE(run_loop_until([&] { return run(*main, "return heard.length;") != "0"; }, kPageLimit));
    EXPECT_EQ(json_of(run(*main, "return heard;")), json_of(R"([{"n":4}])"));
    EXPECT_EQ(run(*main, "return window.__testErrors;"), "[]");
}

TEST_F(BridgeTest, MalformedMessagesAreAnsweredWithTheirFault) {
    auto main = open("main", "page.html");
    ASSERT_TRUE(main);
    const std::pair<const char*, const char*> cases[] = {
        {"'get_status'", R"({"ok":false,"error":"Malformed bridge message: not an object"})"},
        {"[1, 2]", R"({"ok":false,"error":"Malformed bridge message: not an object"})"},
        {"{cmd: 7}", R"({"ok":false,"error":"Malformed bridge message: cmd is not a string"})"},
        {"{cmd: 'echo', args: {}}", R"({"ok":false,"error":"Malformed bridge message: args is not JSON text"})"},
        {"{cmd: 'app.version', args: 'x'.repeat(70000)}", R"({"ok":false,"error":"Command message larger than 65536 bytes"})"},
        {"{cmd: 'event.listen', args: '{'}", nullptr},
        {"{cmd: 'echo'}", R"({"ok":true,"value":{"args":{},"label":"main"}})"},
    };
    for (const auto& [message, reply] : cases) {
        // The reply as the page receives it: one JSON text.
        const std::string raw =
            run(*main, std::string("return await window.webkit.messageHandlers.duskwatch.postMessage(") + message + ");");
        auto text = nlohmann::json::parse(raw, nullptr, false);
        ASSERT_TRUE(text.is_string()) << raw;
        if (reply) EXPECT_EQ(json_of(text.get<std::string>()), json_of(reply)) << message;
        else EXPECT_EQ(json_of(text.get<std::string>())["ok"], false) << message;
    }
}

// A reply of many hundred kilobytes (the reports' data) reaches the page whole, as the
// same value JSON.parse would give, each to its own call, among small ones.
TEST_F(BridgeTest, LargeRepliesArriveWholeEachToItsCall) {
    auto large = [](int k) {
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; rows.size() < 6000; ++i)
            rows.push_back({{"hour", "2026-01-01T" + std::to_string(i % 24) + ":00:00Z"}, {"k", k}, {"seconds", i},
                            {"name", "naïve \u2028 ✓ \"quoted\" </script>"}, {"share", 0.25 * i}, {"none", nullptr}});
        return nlohmann::json{{"k", k}, {"rows", rows}}.dump();
    };
    const std::string first = large(1), second = large(2);
    ASSERT_GT(first.size(), 300'000u);
    shell->set_command_handler([&](CommandCall call) {
        if (call.command == "large") return call.reply.ok(call.args_json == R"({"k":1})" ? first : second);
        if (call.command == "echo") return call.reply.ok(R"({"small":true})");
        call.reply.fail("Command " + call.command + " not found");
    });
    auto reports = open("reports", "page.html");
    ASSERT_TRUE(reports);
    const std::string got = run(*reports, "const b = window.__duskwatch;"
                                          "const [a, s, c] = await Promise.all([b.invoke('large', {k: 1}), b.invoke('echo'),"
                                          " b.invoke('large', {k: 2})]);"
                                          "return [a, s, c];");
    const auto value = json_of(got);
    ASSERT_TRUE(value.is_array()) << got.substr(0, 200);
    EXPECT_EQ(value[0], nlohmann::json::parse(first));
    EXPECT_EQ(value[1], nlohmann::json::parse(R"({"small":true})"));
    EXPECT_EQ(value[2], nlohmann::json::parse(second));
    EXPECT_EQ(run(*reports, "return window.__testErrors;"), "[]");
}

// A large reply waits as a resource of the page scheme: under an address no page can
// guess, served once, and only to the view whose call it answers. The pages' policy lets
// a page fetch such a resource and nothing else of its own origin.
TEST_F(BridgeTest, ALargeReplyIsServedOnceAndOnlyToItsView) {
    const std::string large = nlohmann::json{{"text", std::string(300'000, 'x')}}.dump();
    shell->set_command_handler([&](CommandCall call) { call.reply.ok(large); });
    auto reports = open("reports", "page.html");
    auto main = open("main", "page.html");
    ASSERT_TRUE(reports && main);
    // The reply text as the shim gets it.
    constexpr const char* kPost =
        "return JSON.parse(await window.webkit.messageHandlers.duskwatch.postMessage({cmd: 'large', args: '{}'}));";
    const auto first = json_of(run(*reports, kPost)), second = json_of(run(*reports, kPost));
    ASSERT_TRUE(first.contains("fetch") && second.contains("fetch")) << first.dump();
    const std::string path = first["fetch"], other = second["fetch"];
    EXPECT_NE(path, other);
    EXPECT_GE(path.size(), std::string("/reply/").size() + 32) << path;
    auto fetched = [&](gtk::WebWindow& window, const std::string& at) {
        return json_of(run(window, "try { const r = await fetch(" + nlohmann::json(at).dump() +
                                       "); return r.ok ? await r.json() : r.status; }"
                                       " catch (e) { return e.name; }"));
    };
    EXPECT_EQ(fetched(*main, path), 404);  // another view's
    std::string guessed = path;
    guessed.back() = guessed.back() == '0' ? '1' : '0';
    EXPECT_EQ(fetched(*reports, guessed), 404);
    // The policy refuses any other address of the own origin before it is asked.
    EXPECT_EQ(fetched(*reports, "/page.html"), "TypeError");
    EXPECT_EQ(fetched(*reports, "/page.js"), "TypeError");
    EXPECT_EQ(fetched(*reports, path), nlohmann::json::parse(large));
    EXPECT_EQ(fetched(*reports, path), 404);  // once
    EXPECT_EQ(fetched(*reports, "duskwatch://localhost" + other), nlohmann::json::parse(large));
    EXPECT_EQ(gtk::reply_resources().size(), 0u);
    EXPECT_EQ(run(*reports, "return window.__testErrors;"), "[]");
}

// A large reply goes gzipped, which shrinks what the web view carries to a tenth, but only
// to a page that says it unpacks gzip; a small one stays in the reply itself.
TEST_F(BridgeTest, ALargeReplyGoesGzippedOnlyToAPageThatUnpacksIt) {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; rows.size() < 8000; ++i) rows.push_back({{"hour", i % 24}, {"name", "naïve ✓"}, {"seconds", i}});
    const std::string large = rows.dump();
    shell->set_command_handler([&](CommandCall call) { call.reply.ok(call.command == "large" ? large : "[1]"); });
    auto reports = open("reports", "page.html");
    ASSERT_TRUE(reports);
    // What the reply says, the size of the bytes fetched, and the value they hold.
    auto asked = [&](const char* command, const char* accept) {
        return json_of(run(*reports, std::string("const message = {cmd: '") + command + "', args: '{}'};" +
                                         (accept ? std::string("message.accept = '") + accept + "';" : "") + R"(
            const reply = JSON.parse(await window.webkit.messageHandlers.duskwatch.postMessage(message));
            if (!reply.fetch) return {reply};
            const bytes = await (await fetch(reply.fetch)).arrayBuffer();
            const body = new Blob([bytes]).stream();
            const unpacked = reply.encoding === "gzip" ? body.pipeThrough(new DecompressionStream("gzip")) : body;
            return {reply: {encoding: reply.encoding ?? null}, size: bytes.byteLength,
                    value: await new Response(unpacked).json()};)"));
    };
    const auto packed = asked("large", "gzip");
    EXPECT_EQ(packed["reply"], nlohmann::json({{"encoding", "gzip"}}));
    EXPECT_EQ(packed["value"], rows);
    EXPECT_LT(packed["size"].get<std::size_t>() * 5, large.size());
    for (const char* accept : {static_cast<const char*>(nullptr), "br", "GZIP"}) {
        const auto plain = asked("large", accept);
        EXPECT_EQ(plain["reply"], nlohmann::json({{"encoding", nullptr}})) << (accept ? accept : "no accept");
        EXPECT_EQ(plain["size"], large.size());
        EXPECT_EQ(plain["value"], rows);
    }
    EXPECT_EQ(asked("small", "gzip"), nlohmann::json({{"reply", {{"ok", true}, {"value", {1}}}}}));
    EXPECT_EQ(run(*reports, "return window.__testErrors;"), "[]");
}

// A reply the page never fetched does not stay behind: it goes with the document that
// asked (reloaded or replaced) and with its view; one finished after its document went is
// not kept at all. (A view never shows a page of another origin: see the navigation tests.)
TEST_F(BridgeTest, AnUnfetchedLargeReplyGoesWithItsDocument) {
    const std::string large = nlohmann::json{{"text", std::string(2'000'000, 'x')}}.dump();
    std::optional<CommandReply> held;
    shell->set_command_handler([&](CommandCall call) {
        if (call.command == "hold") held = std::move(call.reply);
        else call.reply.ok(large);
    });
    auto reports = open("reports", "page.html");
    ASSERT_TRUE(reports);
    auto& store = gtk::reply_resources();
    auto asked = [&] {
        const auto reply = json_of(run(*reports, "return JSON.parse(await window.webkit.messageHandlers.duskwatch"
                                                 ".postMessage({cmd: 'large', args: '{}'}));"));
        EXPECT_TRUE(reply.contains("fetch")) << reply.dump();
        return reply.value("fetch", std::string());
    };
    auto shown = [&](const std::string& uri) {
        webkit_web_view_load_uri(reports->view(), uri.c_str());
        return run_loop_until([&] {
                   const char* at = webkit_web_view_get_uri(reports->view());
                   return at && at == uri;
               }, kPageLimit) &&
               wait_loaded(reports->view());
    };

    asked();
    ASSERT_EQ(store.size(), 1u);
    webkit_web_view_reload(reports->view());
    EXPECT_TRUE(run_loop_until([&] { return store.size() == 0; }, kPageLimit)) << "kept past a reload";
    ASSERT_TRUE(wait_loaded(reports->view()));

    // Another page of the program in the same view.
    const std::string path = asked();
    ASSERT_EQ(store.size(), 1u);
    ASSERT_TRUE(shown("duskwatch://localhost/page.html?next"));
    EXPECT_EQ(store.size(), 0u) << "kept for the next page";
    EXPECT_EQ(run(*reports, "return (await fetch('" + path + "')).status;"), "404");

    // Asked for, then the page goes before the reply is ready.
    run(*reports, "window.webkit.messageHandlers.duskwatch.postMessage({cmd: 'hold', args: '{}'}); return null;");
    ASSERT_TRUE(run_loop_until([&] { return held.has_value(); }, kPageLimit));
    webkit_web_view_reload(reports->view());
    ASSERT_TRUE(wait_loaded(reports->view()));
    held->ok(large);
    EXPECT_EQ(store.size(), 0u) << "kept for a document that went";

    asked();
    ASSERT_EQ(store.size(), 1u);
    ASSERT_TRUE(reports->close());
    reports.reset();
    EXPECT_TRUE(run_loop_until([&] { return store.size() == 0; }, kPageLimit)) << "kept past its view";
}

}  // namespace
}  // namespace dw::test
