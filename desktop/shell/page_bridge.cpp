#include "desktop/shell/page_bridge.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace dw {
namespace {

std::optional<std::string> listen_text(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->text;
}

std::optional<std::uint64_t> listen_number(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    if (!v || v->kind != json::Value::Kind::Unsigned) return std::nullopt;
    return v->unsigned_;
}

}  // namespace

PageBridge::PageBridge(MainThread& main, BridgeHost& host, const OperationGate& gate, PageScripts& scripts)
    : main_(main), host_(host), gate_(gate), scripts_(scripts) {}

void PageBridge::add_view(PageView view, std::string label) {
    views_[view] = ViewState{std::move(label), next_document_++, {}};
}

void PageBridge::set_shown(PageView view, bool shown) {
    auto it = views_.find(view);
    if (it == views_.end() || it->second.shown == shown) return;
    it->second.shown = shown;
    if (shown) send_kept(view, it->second);
}

void PageBridge::document_changed(PageView view) {
    auto it = views_.find(view);
    if (it == views_.end()) return;
    it->second.subscriptions.clear();
    it->second.document = next_document_++;
}

void PageBridge::remove_view(PageView view) { views_.erase(view); }

void PageBridge::message(PageView view, std::string name, std::string args_json, CommandReply reply) {
    auto it = views_.find(view);
    if (it == views_.end()) return reply.fail("Refused: the sending page is not one of the program's pages");
    ViewState& state = it->second;
    if (!gate_.is_operation(name)) {
        // The dispatcher refuses an oversized call itself.
        host_.command(CommandCall{std::move(name), std::move(args_json), state.label, std::move(reply)});
        return;
    }
    if (name.size() + args_json.size() > kMaxCallBytes)
        return reply.fail("Command message larger than " + std::to_string(kMaxCallBytes) + " bytes");
    if (auto granted = gate_.check(state.label, name); !granted) return reply.fail(granted.error());
    if (name == "event.listen") return listen(state, args_json, std::move(reply));
    if (name == "event.unlisten") return unlisten(state, args_json, std::move(reply));
    host_.operation(state.label, name, args_json, std::move(reply));
}

void PageBridge::listen(ViewState& view, const std::string& args_json, CommandReply reply) {
    auto args = json::parse(args_json);
    if (!args) return reply.fail("event.listen: " + args.error().to_string());
    auto event = listen_text(*args, "event");
    auto handler = listen_number(*args, "handler");
    if (!event || !handler) return reply.fail("event.listen needs the event name and the page's handler number");
    // Every event goes to all windows; a listener for one window only is not offered.
    if (const json::Value* target = args->find("target"); target && !(target->is_string() && target->text == "any"))
        return reply.fail("event.listen: only the target \"any\" is offered");
    const std::uint64_t id = next_subscription_++;
    view.subscriptions.emplace(id, Subscription{std::move(*event), *handler, std::nullopt, 0});
    reply.ok(std::to_string(id));
}

void PageBridge::unlisten(ViewState& view, const std::string& args_json, CommandReply reply) {
    auto args = json::parse(args_json);
    if (!args) return reply.fail("event.unlisten: " + args.error().to_string());
    auto event = listen_text(*args, "event");
    auto id = listen_number(*args, "id");
    if (!event || !id) return reply.fail("event.unlisten needs the event name and the subscription number");
    if (auto it = view.subscriptions.find(*id); it != view.subscriptions.end() && it->second.event == *event)
        view.subscriptions.erase(it);
    reply.ok("null");
}

bool PageBridge::emit(std::string event, std::string payload_json) {
    return main_.post(
        [this, event = std::move(event), payload = std::move(payload_json)] { deliver(event, payload, false); });
}

bool PageBridge::emit_tick(std::string event, std::string payload_json) {
    return main_.post(
        [this, event = std::move(event), payload = std::move(payload_json)] { deliver(event, payload, true); });
}

void PageBridge::deliver(const std::string& event, const std::string& payload_json, bool tick) {
    const std::string name = json::sanitize_utf8(event);
    const std::string payload = json::sanitize_utf8(payload_json);
    const std::uint64_t at = next_tick_++;
    for (auto& [view, state] : views_) {
        if (tick && !state.shown) {
            for (auto& [id, subscription] : state.subscriptions)
                if (subscription.event == event) {
                    subscription.kept = payload;
                    subscription.kept_at = at;
                }
            continue;
        }
        // What the view kept came before this event; a kept payload of this event is
        // older than this one.
        send_kept(view, state, &event);
        for (const auto& [id, subscription] : state.subscriptions)
            if (subscription.event == event) scripts_.run_event(view, subscription.handler, id, name, payload);
    }
}

void PageBridge::send_kept(PageView view, ViewState& state, const std::string* superseded) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;  // (when kept, subscription)
    for (auto& [id, subscription] : state.subscriptions) {
        if (!subscription.kept) continue;
        if (superseded && subscription.event == *superseded) subscription.kept.reset();
        else order.emplace_back(subscription.kept_at, id);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [at, id] : order) {
        // run_event only queues the call in the page: the subscriptions stay as they are.
        Subscription& subscription = state.subscriptions.at(id);
        const std::string payload = std::move(*subscription.kept);
        subscription.kept.reset();
        scripts_.run_event(view, subscription.handler, id, subscription.event, payload);
    }
}

PageRef PageBridge::page(const std::string& label) const {
    for (const auto& [view, state] : views_)
        if (state.label == label) return PageRef{label, state.document};
    return PageRef{label, 0};
}

bool PageBridge::call_back(PageRef page, std::uint64_t handler, std::string message_json) {
    return main_.post([this, page = std::move(page), handler, message = std::move(message_json)] {
        deliver_callback(page, handler, message);
    });
}

void PageBridge::deliver_callback(const PageRef& page, std::uint64_t handler, const std::string& message_json) {
    const std::string message = json::sanitize_utf8(message_json);
    for (const auto& [view, state] : views_)
        if (state.label == page.label && state.document == page.document) scripts_.run_callback(view, handler, message);
}

std::size_t PageBridge::listener_count(std::string_view label, std::string_view event) const {
    std::size_t count = 0;
    for (const auto& [view, state] : views_) {
        if (state.label != label) continue;
        for (const auto& [id, subscription] : state.subscriptions) count += subscription.event == event ? 1 : 0;
    }
    return count;
}

}  // namespace dw
