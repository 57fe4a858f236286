// One-shot resources of the page scheme that carry a large command reply to its page: the
// page fetches the value's bytes and parses them as they are, without the string copies
// and conversions of a script message reply. A resource's address is unguessable, it is
// served once, and only to the web view it was made for. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dw::gtk {

class ReplyResources {
public:
    static constexpr std::string_view kPathPrefix = "/reply/";
    // An unfetched resource is dropped this long after it was made (its page went away).
    static constexpr std::chrono::seconds kKeep{60};

    ReplyResources() = default;
    ReplyResources(const ReplyResources&) = delete;
    ReplyResources& operator=(const ReplyResources&) = delete;

    // Keeps `body` for `view`; the request path under which the view fetches it.
    std::string put(WebKitWebView* view, std::string body);
    // The body kept under `path` for `view`, given up; nothing when there is none or
    // another view asks (the resource then stays for its own view).
    std::optional<std::string> take(WebKitWebView* view, std::string_view path);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry;
    void prune();
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;  // by path
};

// The process's store: the bridge puts replies in it, the page scheme serves them.
ReplyResources& reply_resources();

}  // namespace dw::gtk
