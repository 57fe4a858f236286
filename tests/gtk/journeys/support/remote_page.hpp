// A page of another process, read and driven through WebKit's remote inspector (the
// program started with WEBKIT_INSPECTOR_HTTP_SERVER and its developer extras on): the
// inspector's list of pages over HTTP, then one WebSocket per page on which expressions
// run in the page. Replies arrive on this thread's GLib main loop.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.hpp"

typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GBytes GBytes;

namespace dw::test {

class PageInspector {
public:
    // The inspector of the page showing `url` in the process whose inspector serves on
    // 127.0.0.1:`port`, once the page is listed there and its target is announced.
    static Expected<std::unique_ptr<PageInspector>, std::string> connect(int port, const std::string& url,
                                                                         std::chrono::milliseconds limit);
    ~PageInspector();
    PageInspector(const PageInspector&) = delete;
    PageInspector& operator=(const PageInspector&) = delete;

    // The value of `expression` in the page, or the text of what it threw as an error. A
    // promise is settled (Runtime.awaitPromise), not read back until it has.
    Expected<nlohmann::json, std::string> evaluate(const std::string& expression,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // False once the connection closed (the process ended).
    bool open() const { return open_; }

private:
    PageInspector() = default;
    void on_message(GBytes* message);
    void send(const nlohmann::json& message);
    // The result of one command to the page's target, once it answers.
    Expected<nlohmann::json, std::string> call(const std::string& method, nlohmann::json params,
                                               std::chrono::milliseconds limit);

    SoupSession* session_ = nullptr;
    SoupWebsocketConnection* socket_ = nullptr;
    bool open_ = false;
    int next_id_ = 0;
    std::optional<std::string> target_;
    std::map<int, nlohmann::json> replies_;
};

// A TCP port on loopback that nothing listens on right now.
int free_loopback_port();

}  // namespace dw::test
