#include "gtk/reply_resources.hpp"

#include <random>
#include <utility>

namespace dw::gtk {
namespace {

// 128 bits from the system's random source: a page of another view cannot guess it.
std::string random_name() {
    std::random_device source;
    std::string name;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const auto bits = static_cast<std::uint16_t>(source());
        for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(bits >> shift) & 0xf];
    }
    return name;
}

}  // namespace

// Holds its view weakly: a view made later at the same address is not this one.
struct ReplyResources::Entry {
    Entry(WebKitWebView* view, Body body) : view(view), body(std::move(body)) {
        g_weak_ref_init(&view_ref, view);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { g_weak_ref_clear(&view_ref); }

    bool is_for(WebKitWebView* asking) {
        GObject* held = static_cast<GObject*>(g_weak_ref_get(&view_ref));
        if (!held) return false;
        const bool same = held == G_OBJECT(asking);
        g_object_unref(held);
        return same;
    }
    bool view_gone() {
        GObject* held = static_cast<GObject*>(g_weak_ref_get(&view_ref));
        if (held) g_object_unref(held);
        return !held;
    }

    WebKitWebView* view;  // only compared, never called
    GWeakRef view_ref;
    Body body;
    std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
};

std::uint64_t ReplyResources::document(WebKitWebView* view) const {
    auto it = documents_.find(view);
    return it == documents_.end() ? 0 : it->second;
}

std::optional<std::string> ReplyResources::put(WebKitWebView* view, std::uint64_t asked_in, Body body) {
    prune();
    if (asked_in != document(view)) return std::nullopt;
    std::string path = std::string(kPathPrefix) + random_name();
    entries_[path] = std::make_unique<Entry>(view, std::move(body));
    return path;
}

std::optional<ReplyResources::Body> ReplyResources::take(WebKitWebView* view, std::string_view path) {
    auto it = entries_.find(path);
    if (it == entries_.end() || !it->second->is_for(view)) return std::nullopt;
    Body body = std::move(it->second->body);
    entries_.erase(it);
    return body;
}

void ReplyResources::document_changed(WebKitWebView* view) {
    ++documents_[view];
    drop(view);
}

void ReplyResources::view_gone(WebKitWebView* view) {
    documents_.erase(view);
    drop(view);
}

void ReplyResources::drop(WebKitWebView* view) {
    std::erase_if(entries_, [view](const auto& item) { return item.second->view == view; });
}

void ReplyResources::prune() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(entries_, [now](const auto& item) {
        return item.second->view_gone() || now - item.second->made > kKeep;
    });
}

ReplyResources& reply_resources() {
    static ReplyResources store;
    return store;
}

}  // namespace dw::gtk
