// The page server of the browser harness: a loopback HTTP server that serves the real
// file table with the real response headers, and routes each bridge call that the
// harness relays from a page.
//
//   GET  /<key>                                  page_response() of the embedded table
//   POST /_harness/bridge?label=L&cmd=NAME       body: the call's arguments as JSON text
//
// A bridge call is answered with one JSON object:
//   {"route":"shell","allowed":false,"error":"<refusal>"}
//   {"route":"shell","allowed":true}              (+ "value" for the context's own answers:
//                                                  app.version, app.name, app.identifier)
//   {"route":"command"}                           no command backend: the test's fixtures answer
//   {"route":"command","reply":{"ok":...}}        the command backend's reply
// The label is the one the harness took from the sending page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/expected.hpp"
#include "ui/native/app_context.hpp"
#include "ui/native/bridge.hpp"

namespace httplib {
class Server;
}

namespace dw::ui::harness {

// Answers the program's own commands, for tests that run the real command handler.
class CommandBackend {
public:
    virtual ~CommandBackend() = default;
    // Blocks until the call is answered.
    virtual BridgeResult call(std::string_view label, std::string_view command, std::string_view args_json) = 0;
};

struct PageServerOptions {
    int port = 0;                        // 0: any free port
    CommandBackend* commands = nullptr;  // none: commands are left to the fixtures
};

class PageServer {
public:
    static Expected<std::unique_ptr<PageServer>, std::string> start(const AppContext& context,
                                                                   PageServerOptions options = {});
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:{port}"

    // What the server answers a bridge call; the HTTP route only wraps it.
    std::string route_bridge_call(std::string_view label, std::string_view name, std::string_view args_json) const;

    struct Key {
    private:
        Key() = default;
        friend class PageServer;
    };
    PageServer(Key, const AppContext& context, PageServerOptions options);

private:
    const AppContext& context_;
    PageServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace dw::ui::harness
