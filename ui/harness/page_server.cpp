#include "ui/harness/page_server.hpp"

#include <httplib.h>

#include <memory>

#include "core/json_write.hpp"
#include "ui/native/page_response.hpp"

namespace dw::ui::harness {
namespace {

// More than the connections a page and the harness hold open at once.
constexpr size_t kWorkers = 64;

std::string version_text(const SemanticVersion& v) {
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre_release.empty()) text += "-" + v.pre_release;
    if (!v.build_metadata.empty()) text += "+" + v.build_metadata;
    return text;
}

}  // namespace

PageServer::PageServer(Key, const AppContext& context, PageServerOptions options)
    : context_(context), options_(options), server_(std::make_unique<httplib::Server>()) {}

Expected<std::unique_ptr<PageServer>, std::string> PageServer::start(const AppContext& context,
                                                                    PageServerOptions options) {
    auto server = std::make_unique<PageServer>(Key{}, context, options);
    PageServer* self = server.get();
    auto& http = *server->server_;
    http.set_keep_alive_max_count(100);
    // Every bridge call is one small request and reply: without this each waits out the
    // peer's delayed acknowledgement.
    http.set_tcp_nodelay(true);
    // A worker stays with its connection while the peer keeps it open, so the browser's
    // connections and the harness's would starve the few default workers for seconds.
    // httplib takes ownership of the queue.
    http.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(kWorkers).release(); };

    http.Post("/_harness/bridge", [self](const httplib::Request& req, httplib::Response& res) {
        res.set_content(self->route_bridge_call(req.get_param_value("label"), req.get_param_value("cmd"), req.body),
                        "application/json");
    });
    http.Get(R"(/.*)", [self](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/_harness/")) {
            res.status = 404;
            return;
        }
        auto page = page_response(self->context_.pages->table, req.path);
        res.status = page.status;
        std::string type;
        for (const auto& [name, value] : page.headers) {
            if (name == "Content-Type")
                type = value;
            else
                res.set_header(std::string(name), std::string(value));
        }
        res.set_content(std::move(page.body), type.empty() ? "application/octet-stream" : type);
    });

    int port = -1;
    if (options.port == 0)
        port = http.bind_to_any_port("127.0.0.1");
    else if (http.bind_to_port("127.0.0.1", options.port))
        port = options.port;
    if (port <= 0) return unexpected(std::string("page server: cannot listen on 127.0.0.1"));
    server->port_ = port;
    server->thread_ = std::thread([&http] { http.listen_after_bind(); });
    return server;
}

PageServer::~PageServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string PageServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string PageServer::route_bridge_call(std::string_view label, std::string_view name,
                                          std::string_view args_json) const {
    json::Ordered out;
    if (is_shell_operation(name)) {
        out["route"] = "shell";
        auto verdict = check_shell_operation(*context_.permissions, label, name);
        out["allowed"] = verdict.has_value();
        if (!verdict) {
            out["error"] = verdict.error();
        } else if (name == "app.version") {
            out["value"] = version_text(context_.package.version);
        } else if (name == "app.name") {
            out["value"] = context_.config.product_name;
        } else if (name == "app.identifier") {
            out["value"] = context_.config.identifier;
        }
        return json::dump_compact(out);
    }
    out["route"] = "command";
    if (!options_.commands) return json::dump_compact(out);
    std::string reply = bridge_reply_text(options_.commands->call(label, name, args_json));
    return R"({"route":"command","reply":)" + reply + "}";
}

}  // namespace dw::ui::harness
