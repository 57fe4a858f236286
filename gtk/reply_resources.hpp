// One-shot resources of the page scheme that carry a large command reply to its page: the
// page fetches the value's bytes and parses them as they are, without the string copies
// and conversions of a script message reply. A resource's address is unguessable, it is
// served once, only to the web view it was made for, and only while that view shows the
// document that asked; one left unfetched goes with its document. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/native/page_origin.hpp"

namespace dw::gtk {

class ReplyResources {
public:
    static constexpr std::string_view kPathPrefix = ui::kReplyPath;
    // An unfetched resource is dropped this long after it was made, should its page never
    // ask for it.
    static constexpr std::chrono::seconds kKeep{60};

    ReplyResources() = default;
    ReplyResources(const ReplyResources&) = delete;
    ReplyResources& operator=(const ReplyResources&) = delete;

    // The number of the document `view` shows now, as told by document_changed.
    std::uint64_t document(WebKitWebView* view) const;
    // A kept reply: the value's JSON text, or its gzip bytes.
    struct Body {
        std::string bytes;
        bool gzipped = false;
    };

    // Keeps `body` for the document `document` of `view`; the request path under which
    // the view fetches it. Nothing when the view shows another document by now.
    std::optional<std::string> put(WebKitWebView* view, std::uint64_t document, Body body);
    // The body kept under `path` for `view`, given up; nothing when there is none or
    // another view asks (the resource then stays for its own view).
    std::optional<Body> take(WebKitWebView* view, std::string_view path);
    // The view shows another document, or has gone: what it left unfetched is dropped.
    void document_changed(WebKitWebView* view);
    void view_gone(WebKitWebView* view);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry;
    void prune();
    void drop(WebKitWebView* view);
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;  // by path
    std::map<WebKitWebView*, std::uint64_t> documents_;
};

// The process's store: the bridge puts replies in it, the page scheme serves them.
ReplyResources& reply_resources();

}  // namespace dw::gtk
