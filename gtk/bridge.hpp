// The native side of the page bridge.
//
// Every web view gets its own content manager with the script message handler
// "duskwatch" (with reply), so a message always tells which view sent it: the window
// label is the view's, never one the message names. A page posts {cmd, args} with the
// arguments as JSON text; a name "module.command" is a shell operation, checked against
// the permission table for that label, any other name is one of the program's commands
// and goes to the dispatcher. Each message is answered exactly once, on the main thread,
// with the reply text the page side decodes (ui/native/bridge.hpp); a value of many
// megabytes goes ahead of its reply as script source (see ScriptReply).
//
// Events go to every subscription a page made with event.listen, as a call of
// window.__duskwatch.runCallback(handler, {event, id, payload}) in the page. A callback
// the page handed to one call (a progress channel) is called back in that page only, as
// runCallback(handler, message), and only while the document that made it is shown.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/invoke.hpp"
#include "desktop/shell/main_thread.hpp"
#include "ui/native/permissions.hpp"

namespace dw::gtk {

inline constexpr const char* kBridgeHandlerName = "duskwatch";

// What the bridge hands on.
class BridgeHost {
public:
    virtual ~BridgeHost() = default;
    // One of the program's commands (not-found included: the dispatcher answers it).
    virtual void command(CommandCall call) = 0;
    // A shell operation the permission table grants to `label`; `args_json` is the
    // argument object. Called on the main thread.
    virtual void operation(const std::string& label, const std::string& operation, const std::string& args_json,
                           CommandReply reply) = 0;
};

// The document a window shows now; a page's callback numbers mean something to it only.
struct PageRef {
    std::string label;
    std::uint64_t document = 0;
};

class Bridge {
public:
    Bridge(MainThread& main, BridgeHost& host, const ui::PermissionStore& permissions);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Installs the handler and `page_script` (the page side of the bridge for this
    // window) on a new view of the window `label`; the script runs at document start in
    // the top frame of the program's own pages only. Main thread.
    void attach(WebKitWebView* view, WebKitUserContentManager* content, const std::string& label,
                const std::string& page_script);

    // Sends an event to every page that listens to it. Any thread; false when the main
    // loop takes no more work.
    bool emit(std::string event, std::string payload_json);

    // The document the window `label` shows now (none shown: document 0). Main thread.
    PageRef page(const std::string& label) const;

    // Calls the page's callback `handler` with the message, unless the page has gone or
    // shows another document by then. Any thread; false when the main loop takes no more
    // work.
    bool call_back(PageRef page, std::uint64_t handler, std::string message_json);

    // How many subscriptions to `event` the pages of `label` hold now.
    std::size_t listener_count(std::string_view label, std::string_view event) const;

private:
    struct View;
    void on_message(View& view, JSCValue* message, WebKitScriptMessageReply* reply);
    void listen(View& view, const std::string& args_json, CommandReply reply);
    void unlisten(View& view, const std::string& args_json, CommandReply reply);
    void deliver(const std::string& event, const std::string& payload_json);
    void deliver_callback(const PageRef& page, std::uint64_t handler, const std::string& message_json);
    CommandReply reply_for(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCValue* message);

    static gboolean message_received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer data);
    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void view_destroyed(gpointer data, GObject* view);

    MainThread& main_;
    BridgeHost& host_;
    const ui::PermissionStore& permissions_;
    std::map<WebKitWebView*, std::unique_ptr<View>> views_;
    std::uint64_t next_subscription_ = 1;
    std::uint64_t next_document_ = 1;
};

}  // namespace dw::gtk
