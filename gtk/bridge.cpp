#include "gtk/bridge.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/page_scheme.hpp"
#include "ui/native/bridge.hpp"

namespace dw::gtk {
namespace {

constexpr const char* kDeliverScript =
    "const bridge = window.__duskwatch;"
    "if (bridge) bridge.runCallback(handler, {event: name, id: id, payload: JSON.parse(payload)});";

constexpr const char* kCallbackScript =
    "const bridge = window.__duskwatch;"
    "if (bridge) bridge.runCallback(handler, JSON.parse(message));";

constexpr const char* kNotOwnPageText = "Refused: the sending page is not one of the program's pages";

std::string malformed(std::string_view why) { return "Malformed bridge message: " + std::string(why); }

// A reply value this large goes to the page as script source, which the page's engine
// reads as fast as JSON.parse and without the copies and conversions of a string value
// (made here, converted for the page, then parsed there once more): the reports' year of
// data is many megabytes.
constexpr std::size_t kScriptReplyBytes = 256 * 1024;

std::string delivered_reply_text(std::uint64_t number) {
    return "{\"ok\":true,\"delivered\":" + std::to_string(number) + "}";
}

// One WebKit reply, answered on the main thread, which also drops the references. A reply
// dropped unsent elsewhere happens only once the main loop has gone (the process is
// ending), and is then left alone. It is made on the main thread and remembers it by id:
// a posted answer can be freed after the program's main-thread object is gone.
struct ScriptReply {
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view)
        : owner(std::this_thread::get_id()),
          reply(webkit_script_message_reply_ref(reply)),
          context(GObjectPtr<JSCContext>::retain(context)),
          view(GObjectPtr<WebKitWebView>::retain(view)) {}
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;
    ~ScriptReply() {
        if (!reply) return;
        if (std::this_thread::get_id() != owner) {
            (void)context.release();
            (void)view.release();
            return;
        }
        webkit_script_message_reply_unref(reply);
    }

    void send(const CommandResult& result) {
        std::string text;
        if (result && result->size() >= kScriptReplyBytes) {
            // The value first, then the reply that names it: the page takes them in order.
            static std::uint64_t next_delivery = 1;
            const std::uint64_t number = next_delivery++;
            std::string source = "window.__duskwatch.deliverReply({\"n\":" + std::to_string(number) + ",\"value\":";
            source.reserve(source.size() + result->size() + 3);
            source += *result;
            source += "});";
            const std::string source_uri = std::string(kPageOrigin) + "/";
            webkit_web_view_evaluate_javascript(view.get(), source.data(), static_cast<gssize>(source.size()), nullptr,
                                                source_uri.c_str(), nullptr, nullptr, nullptr);
            text = delivered_reply_text(number);
        } else {
            text = ui::bridge_reply_text(result);
        }
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
        webkit_script_message_reply_unref(std::exchange(reply, nullptr));
        value = {};
        context = {};
        view = {};
    }

    std::thread::id owner;
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    GObjectPtr<WebKitWebView> view;
};

// Runs `script` in the view's page with the members of `args` as its parameters.
void run_in_page(WebKitWebView* view, const char* script, GVariant* args) {
    const std::string source_uri = std::string(kPageOrigin) + "/";
    webkit_web_view_call_async_javascript_function(view, script, -1, args, nullptr, source_uri.c_str(), nullptr,
                                                   nullptr, nullptr);
}

std::string to_std(GCharPtr text) { return text ? std::string(text.get()) : std::string(); }

// A string of the page to its last character: the plain conversion ends at a NUL or at an
// unpaired surrogate, which would make "get_status\0xyz" the name "get_status".
std::optional<std::string> whole_string(JSCValue* value) {
    GCharPtr json(jsc_value_to_json(value, 0));
    if (!json) return std::nullopt;
    return ui::page_string_from_json(json.get());
}

std::optional<std::string> string_member(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->text;
}

std::optional<std::uint64_t> count_member(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    if (!v || v->kind != json::Value::Kind::Unsigned) return std::nullopt;
    return v->unsigned_;
}

}  // namespace

struct Bridge::View {
    Bridge* bridge = nullptr;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> content;
    std::string label;
    std::uint64_t document = 0;  // counts the documents the view showed
    struct Subscription {
        std::string event;
        std::uint64_t handler;  // the page's callback number
    };
    std::map<std::uint64_t, Subscription> subscriptions;  // by subscription number
    gulong message_handler = 0;
    gulong load_handler = 0;
};

Bridge::Bridge(MainThread& main, BridgeHost& host, const ui::PermissionStore& permissions)
    : main_(main), host_(host), permissions_(permissions) {}

Bridge::~Bridge() {
    for (auto& [view, entry] : views_) {
        g_signal_handler_disconnect(entry->content.get(), entry->message_handler);
        g_signal_handler_disconnect(view, entry->load_handler);
        g_object_weak_unref(G_OBJECT(view), view_destroyed, entry.get());
    }
}

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* content, const std::string& label,
                    const std::string& page_script) {
    auto entry = std::make_unique<View>();
    entry->bridge = this;
    entry->view = view;
    entry->content = GObjectPtr<WebKitUserContentManager>::retain(content);
    entry->label = label;
    entry->document = next_document_++;

    if (!page_script.empty()) {
        // Only into the program's own pages, before any of their scripts.
        const std::string origin_pattern = std::string(kPageOrigin) + "/*";
        const char* allow[] = {origin_pattern.c_str(), nullptr};
        WebKitUserScript* script =
            webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    entry->message_handler = g_signal_connect(content, signal.c_str(), G_CALLBACK(message_received), entry.get());
    entry->load_handler = g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), entry.get());
    g_object_weak_ref(G_OBJECT(view), view_destroyed, entry.get());
    views_[view] = std::move(entry);
}

gboolean Bridge::message_received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto& view = *static_cast<View*>(data);
    view.bridge->on_message(view, message, reply);
    return TRUE;  // answered here, now or later
}

void Bridge::load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document replaced the page's scripts, and with them their listeners and
    // callbacks.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* view = static_cast<View*>(data);
    view->subscriptions.clear();
    view->document = view->bridge->next_document_++;
}

void Bridge::view_destroyed(gpointer data, GObject*) {
    auto* view = static_cast<View*>(data);
    g_signal_handler_disconnect(view->content.get(), view->message_handler);
    view->bridge->views_.erase(view->view);
}

CommandReply Bridge::reply_for(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCValue* message) {
    auto state = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message), view);
    MainThread& main = main_;
    return CommandReply([state, &main](CommandResult result) {
        if (main.is_main_thread()) {
            state->send(result);
            return;
        }
        main.post([state, result = std::move(result)] { state->send(result); });
    });
}

void Bridge::on_message(View& view, JSCValue* message, WebKitScriptMessageReply* webkit_reply) {
    CommandReply reply = reply_for(view.view, webkit_reply, message);
    // Checked now, not when the view was made: only the program's own pages reach the
    // native side.
    const char* uri = webkit_web_view_get_uri(view.view);
    if (!uri || !is_own_page_uri(uri)) return reply.fail(kNotOwnPageText);

    if (!jsc_value_is_object(message) || jsc_value_is_array(message))
        return reply.fail(malformed("not an object"));
    auto cmd = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "cmd"));
    if (!cmd || !jsc_value_is_string(cmd.get())) return reply.fail(malformed("cmd is not a string"));
    auto whole_name = whole_string(cmd.get());
    if (!whole_name) return reply.fail(malformed("cmd cannot be read"));
    std::string name = std::move(*whole_name);

    // The arguments come as JSON text.
    std::string args_json = "{}";
    auto args = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
    if (args && !jsc_value_is_undefined(args.get())) {
        if (!jsc_value_is_string(args.get())) return reply.fail(malformed("args is not JSON text"));
        args_json = to_std(GCharPtr(jsc_value_to_string(args.get())));
    }

    if (!ui::is_shell_operation(name)) {
        // The dispatcher refuses an oversized call itself.
        host_.command(CommandCall{std::move(name), std::move(args_json), view.label, std::move(reply)});
        return;
    }
    if (name.size() + args_json.size() > kMaxCallBytes)
        return reply.fail("Command message larger than " + std::to_string(kMaxCallBytes) + " bytes");
    if (auto granted = ui::check_shell_operation(permissions_, view.label, name); !granted)
        return reply.fail(granted.error());
    if (name == "event.listen") return listen(view, args_json, std::move(reply));
    if (name == "event.unlisten") return unlisten(view, args_json, std::move(reply));
    host_.operation(view.label, name, args_json, std::move(reply));
}

void Bridge::listen(View& view, const std::string& args_json, CommandReply reply) {
    auto args = json::parse(args_json);
    if (!args) return reply.fail("event.listen: " + args.error().to_string());
    auto event = string_member(*args, "event");
    auto handler = count_member(*args, "handler");
    if (!event || !handler) return reply.fail("event.listen needs the event name and the page's handler number");
    // Every event goes to all windows; a listener for one window only is not offered.
    if (const json::Value* target = args->find("target"); target && !(target->is_string() && target->text == "any"))
        return reply.fail("event.listen: only the target \"any\" is offered");
    const std::uint64_t id = next_subscription_++;
    view.subscriptions.emplace(id, View::Subscription{std::move(*event), *handler});
    reply.ok(std::to_string(id));
}

void Bridge::unlisten(View& view, const std::string& args_json, CommandReply reply) {
    auto args = json::parse(args_json);
    if (!args) return reply.fail("event.unlisten: " + args.error().to_string());
    auto event = string_member(*args, "event");
    auto id = count_member(*args, "id");
    if (!event || !id) return reply.fail("event.unlisten needs the event name and the subscription number");
    if (auto it = view.subscriptions.find(*id); it != view.subscriptions.end() && it->second.event == *event)
        view.subscriptions.erase(it);
    reply.ok("null");
}

bool Bridge::emit(std::string event, std::string payload_json) {
    return main_.post([this, event = std::move(event), payload = std::move(payload_json)] { deliver(event, payload); });
}

void Bridge::deliver(const std::string& event, const std::string& payload_json) {
    const std::string name = json::sanitize_utf8(event);
    const std::string payload = json::sanitize_utf8(payload_json);
    for (auto& [view, entry] : views_) {
        for (const auto& [id, subscription] : entry->subscriptions) {
            if (subscription.event != event) continue;
            GVariantDict args;
            g_variant_dict_init(&args, nullptr);
            g_variant_dict_insert(&args, "handler", "d", static_cast<double>(subscription.handler));
            g_variant_dict_insert(&args, "id", "d", static_cast<double>(id));
            g_variant_dict_insert(&args, "name", "s", name.c_str());
            g_variant_dict_insert(&args, "payload", "s", payload.c_str());
            run_in_page(view, kDeliverScript, g_variant_dict_end(&args));
        }
    }
}

PageRef Bridge::page(const std::string& label) const {
    for (const auto& [view, entry] : views_)
        if (entry->label == label) return PageRef{label, entry->document};
    return PageRef{label, 0};
}

bool Bridge::call_back(PageRef page, std::uint64_t handler, std::string message_json) {
    return main_.post([this, page = std::move(page), handler, message = std::move(message_json)] {
        deliver_callback(page, handler, message);
    });
}

void Bridge::deliver_callback(const PageRef& page, std::uint64_t handler, const std::string& message_json) {
    const std::string message = json::sanitize_utf8(message_json);
    for (auto& [view, entry] : views_) {
        if (entry->label != page.label || entry->document != page.document) continue;
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "handler", "d", static_cast<double>(handler));
        g_variant_dict_insert(&args, "message", "s", message.c_str());
        run_in_page(view, kCallbackScript, g_variant_dict_end(&args));
    }
}

std::size_t Bridge::listener_count(std::string_view label, std::string_view event) const {
    std::size_t count = 0;
    for (const auto& [view, entry] : views_) {
        if (entry->label != label) continue;
        for (const auto& [id, subscription] : entry->subscriptions) count += subscription.event == event ? 1 : 0;
    }
    return count;
}

}  // namespace dw::gtk
