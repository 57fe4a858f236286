// The page bridge's platform-free half, below the backend that talks to the web views.
//
// The backend reads each message a page posts ({cmd, args}, the arguments as JSON text)
// and hands it here with the view that sent it, so that the window label is always the
// view's, never one the message names. A name "module.command" is a shell operation,
// checked against the permission table for that label (event.listen and event.unlisten
// are answered here, the others go to the host); any other name is one of the program's
// commands and goes to the dispatcher, which bounds its size itself.
//
// Events go to every subscription a page made with event.listen; a callback the page
// handed to one call (a progress channel) is called back in that page only, and only
// while the document that made it is shown. A new document drops the subscriptions.
// A tick (a snapshot whose only news is a clock the page shows) is not sent to a hidden
// view: each of its subscriptions keeps the newest, sent when the view is shown, or just
// before any other event reaches the view, so that the page sees what it did in order.
// Every call but emit, emit_tick and call_back is made on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/invoke.hpp"
#include "desktop/shell/main_thread.hpp"

namespace dw {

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

// Which names are shell operations and which window may call them (the pages' table).
class OperationGate {
public:
    virtual ~OperationGate() = default;
    virtual bool is_operation(std::string_view name) const = 0;
    // Ok when the window `label` may call it; else the refusal text.
    virtual Expected<void, std::string> check(std::string_view label, std::string_view name) const = 0;
};

// The opaque handle by which the backend names one of its web views.
using PageView = const void*;

// What the backend runs in a view's page for the bridge; the texts are valid UTF-8.
class PageScripts {
public:
    virtual ~PageScripts() = default;
    // runCallback(handler, {event, id, payload}) with the payload's JSON text.
    virtual void run_event(PageView view, std::uint64_t handler, std::uint64_t id, const std::string& event,
                           const std::string& payload_json) = 0;
    // runCallback(handler, message) with the message's JSON text.
    virtual void run_callback(PageView view, std::uint64_t handler, const std::string& message_json) = 0;
};

// The document a window shows now; a page's callback numbers mean something to it only.
struct PageRef {
    std::string label;
    std::uint64_t document = 0;
};

class PageBridge {
public:
    PageBridge(MainThread& main, BridgeHost& host, const OperationGate& gate, PageScripts& scripts);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // A new view of the window `label`, showing its first document; taken as shown.
    void add_view(PageView view, std::string label);
    // The view's window is shown or hidden; shown, the ticks it kept reach it now.
    void set_shown(PageView view, bool shown);
    // The view shows another document: the page's scripts, listeners and callbacks went.
    void document_changed(PageView view);
    void remove_view(PageView view);

    // One message from the view, read: its whole name and its arguments' JSON text.
    void message(PageView view, std::string name, std::string args_json, CommandReply reply);

    // Sends an event to every page that listens to it. Any thread; false when the main
    // loop takes no more work.
    bool emit(std::string event, std::string payload_json);
    // The same for a tick: a later payload of the event makes it obsolete.
    bool emit_tick(std::string event, std::string payload_json);
    // The document the window `label` shows now (none shown: document 0).
    PageRef page(const std::string& label) const;
    // Calls the page's callback `handler` with the message, unless the page has gone or
    // shows another document by then. Any thread; false when the main loop takes no more
    // work.
    bool call_back(PageRef page, std::uint64_t handler, std::string message_json);
    // How many subscriptions to `event` the pages of `label` hold now.
    std::size_t listener_count(std::string_view label, std::string_view event) const;

private:
    struct Subscription {
        std::string event;
        std::uint64_t handler;  // the page's callback number
        // The newest tick kept while the view is hidden (sanitized), and when it came.
        std::optional<std::string> kept;
        std::uint64_t kept_at = 0;
    };
    struct ViewState {
        std::string label;
        std::uint64_t document = 0;                           // counts the documents the view showed
        std::map<std::uint64_t, Subscription> subscriptions;  // by subscription number
        bool shown = true;
    };
    void listen(ViewState& view, const std::string& args_json, CommandReply reply);
    void unlisten(ViewState& view, const std::string& args_json, CommandReply reply);
    void deliver(const std::string& event, const std::string& payload_json, bool tick);
    // Sends the view's kept ticks in the order they came; those of `superseded` go unsent.
    void send_kept(PageView view, ViewState& state, const std::string* superseded = nullptr);
    void deliver_callback(const PageRef& page, std::uint64_t handler, const std::string& message_json);

    MainThread& main_;
    BridgeHost& host_;
    const OperationGate& gate_;
    PageScripts& scripts_;
    std::map<PageView, ViewState> views_;
    std::uint64_t next_subscription_ = 1;
    std::uint64_t next_document_ = 1;
    std::uint64_t next_tick_ = 1;
};

}  // namespace dw
