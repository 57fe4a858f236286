// Bridge messages from the pages: the command name as the page's JSON.stringify writes it,
// the arguments' JSON text, routed by the real page bridge under the real permission
// table; a program command's arguments read by CommandArgs with the readers the command
// bodies use. Every reply must go back once, as JSON text the page can read, and every
// text run in a page must be valid UTF-8.
//
// Input: lines. The first line's first byte picks the sending window; then a name line
// and an arguments line per message, at most 8 messages.
#include <functional>
#include <string>
#include <vector>

#include "core/app_settings.hpp"
#include "core/json.hpp"
#include "core/unicode.hpp"
#include "desktop/shell/command_args.hpp"
#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/invoke.hpp"
#include "desktop/shell/main_thread.hpp"
#include "desktop/shell/page_bridge.hpp"
#include "desktop/server/url_rules.hpp"
#include "fuzz/fuzz_check.hpp"
#include "ui/native/bridge.hpp"
#include "ui/native/permissions.hpp"

namespace {

using dw::fuzz::require;

// The bridge's tasks run at once: the fuzzer's thread is the main thread.
class InlineMainThread final : public dw::MainThread {
public:
    bool post(std::function<void()> task) override {
        task();
        return true;
    }
    bool is_main_thread() const override { return true; }
};

class RealPermissionGate final : public dw::OperationGate {
public:
    bool is_operation(std::string_view name) const override { return dw::ui::is_shell_operation(name); }
    dw::Expected<void, std::string> check(std::string_view label, std::string_view name) const override {
        if (auto granted = dw::ui::check_shell_operation(dw::ui::page_permissions(), label, name); !granted)
            return dw::unexpected(granted.error());
        return {};
    }
};

class CheckingScripts final : public dw::PageScripts {
public:
    void run_event(dw::PageView, std::uint64_t, std::uint64_t, const std::string& event,
                   const std::string& payload_json) override {
        require(dw::is_valid_utf8(event) && dw::is_valid_utf8(payload_json), "an event run in a page is valid UTF-8");
    }
    void run_callback(dw::PageView, std::uint64_t, const std::string& message_json) override {
        require(dw::is_valid_utf8(message_json), "a callback run in a page is valid UTF-8");
    }
};

bool is_command(std::string_view name) {
    for (const auto& entry : dw::command_table())
        if (entry.name == name) return true;
    return false;
}

// The arguments as the command bodies read them.
dw::CommandResult read_arguments(const std::string& command, const std::string& args_json) {
    const dw::CommandArgs args(command, args_json);
    if (command == "open_wall_url") {
        auto url = args.text("url");
        if (!url) return dw::unexpected(url.error());
        (void)dw::is_allowed_web_url(*url);
    } else if (command == "update_wall_rest_opt_in") {
        if (auto v = args.boolean("optIn"); !v) return dw::unexpected(v.error());
    } else if (command == "set_launch_at_login" || command == "set_usage_tracking") {
        if (auto v = args.boolean("enabled"); !v) return dw::unexpected(v.error());
    } else if (command == "set_notification_prefs") {
        auto prefs = args.value<dw::NotificationPrefs>("prefs", dw::read_notification_prefs);
        if (!prefs) return dw::unexpected(prefs.error());
        require(dw::is_valid_utf8(dw::serialize_notification_prefs(*prefs)), "preferences write as valid UTF-8");
    } else if (command == "get_reports_data" || command == "get_local_usage_summary") {
        if (auto v = args.u32("days"); !v) return dw::unexpected(v.error());
    } else if (command == "set_idle_threshold_secs") {
        if (auto v = args.u32("seconds"); !v) return dw::unexpected(v.error());
    } else if (command == "set_config") {
        for (const char* key : {"downtimeStart", "downtimeEnd", "mode"})
            if (auto v = args.text(key); !v) return dw::unexpected(v.error());
        if (auto v = args.u32("graceSeconds"); !v) return dw::unexpected(v.error());
    }
    return std::string("null");
}

class ReadingHost final : public dw::BridgeHost {
public:
    void command(dw::CommandCall call) override {
        if (!is_command(call.command)) return call.reply.fail(dw::command_not_found_text(call.command));
        call.reply.answer(read_arguments(call.command, call.args_json));
    }
    void operation(const std::string&, const std::string& operation, const std::string& args_json,
                   dw::CommandReply reply) override {
        // The shell operations read leniently: JSON, and the first of a key.
        const auto args = dw::CommandArgs::strict(operation, args_json);
        if (args.syntax_error()) return reply.fail(operation + ": " + args.syntax_error()->to_string());
        (void)args.first("label");
        (void)args.first("size");
        reply.ok("null");
    }
};

// The reply as the page gets it: one JSON text, valid UTF-8.
dw::CommandReply checked_reply(int& answers) {
    return dw::CommandReply([&answers](dw::CommandResult result) {
        ++answers;
        const std::string text = dw::ui::bridge_reply_text(result);
        require(dw::is_valid_utf8(text), "a reply is valid UTF-8");
        require(dw::json::parse(text).has_value(), "a reply is one JSON text");
    });
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < 17) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = split_lines(dw::fuzz::input_text(data, size));
    if (lines.empty()) return 0;
    static const char* const kLabels[] = {"main", "reports", "other"};
    const char* label = kLabels[lines[0].empty() ? 0 : static_cast<unsigned char>(lines[0][0]) % 3];

    InlineMainThread main;
    ReadingHost host;
    RealPermissionGate gate;
    CheckingScripts scripts;
    dw::PageBridge bridge(main, host, gate, scripts);
    int views[2];
    bridge.add_view(&views[0], label);
    bridge.add_view(&views[1], "main");

    int sent = 0;
    int answers = 0;
    for (std::size_t i = 1; i < lines.size(); i += 2) {
        const std::string_view name_line = lines[i];
        const std::string args(i + 1 < lines.size() ? lines[i + 1] : std::string_view{});
        // The backend takes the name whole from the page's JSON; a plain line stands in too.
        std::string name = dw::ui::page_string_from_json(name_line).value_or(std::string(name_line));
        ++sent;
        bridge.message(&views[0], std::move(name), args, checked_reply(answers));
        require(answers == sent, "every message is answered once, at once");
    }

    // What the pages listen to now gets events, ticks kept while hidden, and callbacks.
    (void)bridge.emit("status-changed", "{\"state\":\"Idle\"}");
    bridge.set_shown(&views[0], false);
    (void)bridge.emit_tick("status-changed", "{\"state\":\"Grace\"}");
    (void)bridge.emit("session-connected", "null");
    bridge.set_shown(&views[0], true);
    (void)bridge.call_back(bridge.page(label), 1, "{\"progress\":1}");
    bridge.document_changed(&views[0]);
    (void)bridge.emit("status-changed", "{}");
    bridge.remove_view(&views[0]);
    return 0;
}
