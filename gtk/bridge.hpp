// The page bridge on WebKitGTK: the web views' side of desktop/shell/page_bridge.hpp.
//
// Every web view gets its own content manager with the script message handler
// "duskwatch" (with reply), so a message always tells which view sent it. Only the
// program's own pages reach the native side; a message is read here ({cmd, args}, the
// arguments as JSON text) and routed by the page bridge. Each message is answered exactly
// once, on the main thread, with the reply text the page side decodes
// (ui/native/bridge.hpp); a value of many megabytes waits for the page as a one-shot
// resource of the page scheme, which the reply names (see ReplyResources). Events and
// callbacks reach a page as calls of window.__duskwatch.runCallback(handler, {event, id,
// payload}) and runCallback(handler, message).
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
#include "desktop/shell/page_bridge.hpp"
#include "ui/native/permissions.hpp"

namespace dw::gtk {

inline constexpr const char* kBridgeHandlerName = "duskwatch";

class Bridge final : private PageScripts, private OperationGate {
public:
    Bridge(MainThread& main, BridgeHost& host, const ui::PermissionStore& permissions);
    ~Bridge() override;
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
    // The same for a tick, which a hidden view gets only the newest of (PageBridge::emit_tick).
    bool emit_tick(std::string event, std::string payload_json);
    // The view's window is shown or hidden; shown, what its page kept reaches it now,
    // before the window maps. Main thread.
    void set_shown(WebKitWebView* view, bool shown);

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
    void run_event(PageView view, std::uint64_t handler, std::uint64_t id, const std::string& event,
                   const std::string& payload_json) override;
    void run_callback(PageView view, std::uint64_t handler, const std::string& message_json) override;
    bool is_operation(std::string_view name) const override;
    Expected<void, std::string> check(std::string_view label, std::string_view name) const override;
    CommandReply reply_for(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCValue* message);

    static gboolean message_received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer data);
    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void view_destroyed(gpointer data, GObject* view);

    MainThread& main_;
    const ui::PermissionStore& permissions_;
    PageBridge pages_;
    std::map<WebKitWebView*, std::unique_ptr<View>> views_;
};

}  // namespace dw::gtk
