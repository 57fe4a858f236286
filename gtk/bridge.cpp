#include "gtk/bridge.hpp"

#include <optional>
#include <thread>
#include <utility>

#include "core/json_write.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/gzip_body.hpp"
#include "gtk/page_scheme.hpp"
#include "gtk/reply_resources.hpp"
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
constexpr const char* kPageGoneText = "The page that asked has gone";

std::string malformed(std::string_view why) { return "Malformed bridge message: " + std::string(why); }

// A reply value this large goes to the page as a one-shot resource of the page scheme,
// which the page fetches and parses from its bytes: no string of many megabytes is made,
// converted for the page and parsed there once more (the reports' year of data). Its bytes
// go gzipped, which the page unpacks: the web view carries a resource in pieces of a few
// kilobytes, each at a cost, so a tenth of the bytes takes a fraction of the time.
constexpr std::size_t kFetchedReplyBytes = 256 * 1024;

// A command's result on its way to the page, a large value already gzipped by the thread
// that finished the command rather than on the main loop.
struct Outcome {
    Outcome(CommandResult result, bool page_unpacks) : result(std::move(result)) {
        if (page_unpacks && this->result && this->result->size() >= kFetchedReplyBytes)
            packed = gzip_body(*this->result);
    }
    CommandResult result;
    std::optional<std::string> packed;
};

// One WebKit reply, answered on the main thread, which also drops the references. A reply
// dropped unsent elsewhere happens only once the main loop has gone (the process is
// ending), and is then left alone. It is made on the main thread and remembers it by id:
// a posted answer can be freed after the program's main-thread object is gone.
struct ScriptReply {
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view)
        : owner(std::this_thread::get_id()),
          reply(webkit_script_message_reply_ref(reply)),
          context(GObjectPtr<JSCContext>::retain(context)),
          view(GObjectPtr<WebKitWebView>::retain(view)),
          document(reply_resources().document(view)) {}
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

    void send(Outcome outcome) {
        CommandResult& result = outcome.result;
        std::string text;
        if (result && result->size() >= kFetchedReplyBytes) {
            // Kept only for the document that asked; another one would never fetch it.
            const bool gzipped = outcome.packed.has_value();
            ReplyResources::Body body{gzipped ? std::move(*outcome.packed) : std::move(*result), gzipped};
            auto path = reply_resources().put(view.get(), document, std::move(body));
            if (path) {
                text = "{\"ok\":true,\"fetch\":";
                json::append_string(text, *path);
                if (gzipped) text += ",\"encoding\":\"gzip\"";
                text += '}';
            } else {
                text = ui::bridge_reply_text(unexpected(std::string(kPageGoneText)));
            }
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
    std::uint64_t document;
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

}  // namespace

struct Bridge::View {
    Bridge* bridge = nullptr;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> content;
    gulong message_handler = 0;
    gulong load_handler = 0;
};

Bridge::Bridge(MainThread& main, BridgeHost& host, const ui::PermissionStore& permissions)
    : main_(main), permissions_(permissions), pages_(main, host, *this, *this) {}

Bridge::~Bridge() {
    for (auto& [view, entry] : views_) {
        g_signal_handler_disconnect(entry->content.get(), entry->message_handler);
        g_signal_handler_disconnect(view, entry->load_handler);
        g_object_weak_unref(G_OBJECT(view), view_destroyed, entry.get());
        reply_resources().view_gone(view);
    }
}

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* content, const std::string& label,
                    const std::string& page_script) {
    auto entry = std::make_unique<View>();
    entry->bridge = this;
    entry->view = view;
    entry->content = GObjectPtr<WebKitUserContentManager>::retain(content);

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
    pages_.add_view(view, label);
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
    reply_resources().document_changed(view->view);
    view->bridge->pages_.document_changed(view->view);
}

void Bridge::view_destroyed(gpointer data, GObject*) {
    auto* view = static_cast<View*>(data);
    g_signal_handler_disconnect(view->content.get(), view->message_handler);
    reply_resources().view_gone(view->view);
    view->bridge->pages_.remove_view(view->view);
    view->bridge->views_.erase(view->view);
}

CommandReply Bridge::reply_for(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCValue* message) {
    auto state = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message), view);
    // The shim says so when its page can unpack a gzipped reply.
    bool unpacks = false;
    if (jsc_value_is_object(message)) {
        auto accept = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "accept"));
        unpacks = accept && jsc_value_is_string(accept.get()) &&
                  to_std(GCharPtr(jsc_value_to_string(accept.get()))) == "gzip";
    }
    MainThread& main = main_;
    return CommandReply([state, &main, unpacks](CommandResult result) {
        Outcome outcome(std::move(result), unpacks);
        if (main.is_main_thread()) {
            state->send(std::move(outcome));
            return;
        }
        main.post([state, outcome = std::move(outcome)]() mutable { state->send(std::move(outcome)); });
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

    pages_.message(view.view, std::move(name), std::move(args_json), std::move(reply));
}

bool Bridge::is_operation(std::string_view name) const { return ui::is_shell_operation(name); }

Expected<void, std::string> Bridge::check(std::string_view label, std::string_view name) const {
    if (auto granted = ui::check_shell_operation(permissions_, label, name); !granted)
        return unexpected(granted.error());
    return {};
}

bool Bridge::emit(std::string event, std::string payload_json) { return pages_.emit(std::move(event), std::move(payload_json)); }

bool Bridge::emit_tick(std::string event, std::string payload_json) {
    return pages_.emit_tick(std::move(event), std::move(payload_json));
}

void Bridge::set_shown(WebKitWebView* view, bool shown) { pages_.set_shown(view, shown); }

void Bridge::run_event(PageView view, std::uint64_t handler, std::uint64_t id, const std::string& event,
                       const std::string& payload_json) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "handler", "d", static_cast<double>(handler));
    g_variant_dict_insert(&args, "id", "d", static_cast<double>(id));
    g_variant_dict_insert(&args, "name", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
    run_in_page(static_cast<WebKitWebView*>(const_cast<void*>(view)), kDeliverScript, g_variant_dict_end(&args));
}

PageRef Bridge::page(const std::string& label) const { return pages_.page(label); }

bool Bridge::call_back(PageRef page, std::uint64_t handler, std::string message_json) {
    return pages_.call_back(std::move(page), handler, std::move(message_json));
}

void Bridge::run_callback(PageView view, std::uint64_t handler, const std::string& message_json) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "handler", "d", static_cast<double>(handler));
    g_variant_dict_insert(&args, "message", "s", message_json.c_str());
    run_in_page(static_cast<WebKitWebView*>(const_cast<void*>(view)), kCallbackScript, g_variant_dict_end(&args));
}

std::size_t Bridge::listener_count(std::string_view label, std::string_view event) const {
    return pages_.listener_count(label, event);
}

}  // namespace dw::gtk
