// dw_bridge_cost: what a command's reply costs through the GTK shell's bridge, by size.
//
// A real web view on a private X desktop calls a command whose reply is N MB of rows
// shaped as the reports' hourly usage; the page times the call from its send to the
// decoded value. Beside it, in the same view, the reference: the same text returned as
// one string value by a plain script message handler and parsed by the page, and the
// bridge's fetch of its reply resource alone, read with response.json(). Printed per
// size: the time and the time per MB (three calls each, min, median and max).
//
//   dw_bridge_cost [--gtest_filter=...]
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "tests/gtk/support/gtk_shell_fixture.hpp"
#include "ui/native/bridge.hpp"

namespace dw::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>bridge cost</title></head><body></body></html>)";

// About `bytes` of JSON: {"rows":[{"hour":..,"app_id":..,"seconds":..},...]}.
std::string rows_of(std::size_t bytes) {
    std::string out = R"({"rows":[)";
    out.reserve(bytes + 256);
    char row[160];
    for (int i = 0; out.size() < bytes; ++i) {
        std::snprintf(row, sizeof row, R"(%s{"hour":"2026-%02d-%02dT%02d:00:00Z","app_id":"com.example.app%d","seconds":%d})",
                      i ? "," : "", 1 + i / 2400 % 12, 1 + i / 24 % 28, i % 24, i % 50, i % 3600);
        out += row;
    }
    out += "]}";
    return out;
}

class BridgeCost : public GtkShellTest {
protected:
    BridgeCost() {
        pages["/page.html"] = kPage;
        shell->set_command_handler([this](CommandCall call) {
            auto it = replies.find(call.args_json);
            if (it == replies.end()) return call.reply.fail("no such payload");
            call.reply.ok(it->second);
        });
    }
    std::map<std::string, std::string> replies;  // by argument text

    // The reference: the reply text as one string value, as a plain handler returns it.
    static gboolean plain_reply(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
        auto& self = *static_cast<BridgeCost*>(data);
        const std::string key = gtk::GCharPtr(jsc_value_to_string(message)).get();
        const std::string text = ui::bridge_reply_text(self.replies.at(key));
        auto value = gtk::GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(message), text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
        return TRUE;
    }
};

TEST_F(BridgeCost, ReplyTimeByMegabyte) {
    auto main = open("reports", "page.html");
    ASSERT_TRUE(main);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(main->view());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "plain", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::plain", G_CALLBACK(plain_reply), this);
    std::printf("a reply, send to decoded value (3 calls: min / median / max)\n");
    for (int mb : {1, 4, 16}) {
        const std::string key = "{\"mb\":" + std::to_string(mb) + "}";
        replies[key] = rows_of(static_cast<std::size_t>(mb) * 1000 * 1000);
        const std::string bridge_call = "await window.__duskwatch.invoke('payload', {mb: " + std::to_string(mb) + "})";
        const std::string plain_call =
            "JSON.parse(await window.webkit.messageHandlers.plain.postMessage('" + key + "')).value";
        // The bridge's own fetch of the reply resource alone, read with response.json(): the
        // reply naming it is asked for before the clock starts.
        const std::string named = "const named = JSON.parse(await window.webkit.messageHandlers.duskwatch.postMessage("
                                  "{cmd: 'payload', args: '" + key + "'})).fetch;";
        const std::string fetch_call = "await (await fetch(named)).json()";
        for (const auto& [what, before, call] :
             {std::tuple{"bridge      ", std::string(), bridge_call}, std::tuple{"plain string", std::string(), plain_call},
              std::tuple{"its fetch   ", named, fetch_call}}) {
            std::vector<double> ms;
            for (int i = 0; i < 3; ++i) {
                const std::string took = run(*main, before + "const t0 = performance.now(); const v = " + call +
                                                         "; if (!v.rows.length) throw 'empty';"
                                                         "return performance.now() - t0;");
                ASSERT_NE(took.rfind("error", 0), 0u) << took;
                ms.push_back(std::stod(took));
            }
            std::sort(ms.begin(), ms.end());
            std::printf("  %2d MB %s: %7.0f / %7.0f / %7.0f ms   (%.0f / %.0f / %.0f ms per MB)\n", mb, what, ms[0],
                        ms[1], ms[2], ms[0] / mb, ms[1] / mb, ms[2] / mb);
        }
    }
    std::string load = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, f)) load = text;
        std::fclose(f);
    }
    std::printf("load average: %s\n", load.c_str());
}

}  // namespace
}  // namespace dw::test
