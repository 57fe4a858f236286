#include "tests/gtk/journeys/support/remote_page.hpp"

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"

namespace dw::test {
namespace {

constexpr const char* kNoAnswer = "the page did not answer in time";

std::string take_error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// The inspector's page list is an HTML table: each row names the page's address and the
// socket path of its "Inspect" button.
std::optional<std::string> socket_path_for(const std::string& listing, const std::string& url) {
    const std::string cell = "<div class=\"targeturl\">" + url + "</div>";
    const auto row = listing.find(cell);
    if (row == std::string::npos) return std::nullopt;
    const auto start = listing.find("/socket/", row);
    if (start == std::string::npos) return std::nullopt;
    const auto end = listing.find('\'', start);
    if (end == std::string::npos) return std::nullopt;
    return listing.substr(start, end - start);
}

Expected<std::string, std::string> fetch(SoupSession* session, const std::string& address) {
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (!message) return unexpected("bad address " + address);
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read(session, message, nullptr, &error);
    g_object_unref(message);
    if (!body) return unexpected(take_error_text(error));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    std::string text(data ? data : "", size);
    g_bytes_unref(body);
    return text;
}

struct Connecting {
    bool done = false;
    SoupWebsocketConnection* socket = nullptr;
    std::string error;
};

}  // namespace

int free_loopback_port() {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return port;
}

Expected<std::unique_ptr<PageInspector>, std::string> PageInspector::connect(int port, const std::string& url,
                                                                             std::chrono::milliseconds limit) {
    std::unique_ptr<PageInspector> inspector(new PageInspector());
    inspector->session_ = soup_session_new();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::optional<std::string> path;
    std::string last;
    wait_until([&] {
        auto listing = fetch(inspector->session_, base + "/");
        if (!listing) last = listing.error();
        else if ((path = socket_path_for(*listing, url))) return true;
        else last = "the page " + url + " is not listed";
        return false;
    }, limit);
    if (!path) return unexpected(last);

    SoupMessage* message = soup_message_new("GET", ("ws://127.0.0.1:" + std::to_string(port) + *path).c_str());
    Connecting connecting;
    soup_session_websocket_connect_async(
        inspector->session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& c = *static_cast<Connecting*>(data);
            GError* error = nullptr;
            c.socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
            if (!c.socket) c.error = take_error_text(error);
            c.done = true;
        },
        &connecting);
    const bool finished = run_loop_until([&] { return connecting.done; }, limit);
    g_object_unref(message);
    if (!finished) return unexpected("the inspector's socket did not open");
    if (!connecting.socket) return unexpected(connecting.error);
    inspector->socket_ = connecting.socket;
    inspector->open_ = true;
    soup_websocket_connection_set_keepalive_interval(inspector->socket_, 0);
    g_signal_connect(inspector->socket_, "message",
                     G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* bytes, gpointer self) {
                         static_cast<PageInspector*>(self)->on_message(bytes);
                     }),
                     inspector.get());
    g_signal_connect(inspector->socket_, "closed",
                     G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) { static_cast<PageInspector*>(self)->open_ = false; }),
                     inspector.get());
    if (!run_loop_until([&] { return inspector->target_.has_value() || !inspector->open_; }, limit))
        return unexpected("the inspector announced no page target");
    if (!inspector->target_) return unexpected("the inspector's socket closed");
    return inspector;
}

PageInspector::~PageInspector() {
    if (socket_) {
        g_signal_handlers_disconnect_by_data(socket_, this);
        if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        g_object_unref(socket_);
    }
    if (session_) g_object_unref(session_);
}

void PageInspector::send(const nlohmann::json& message) {
    soup_websocket_connection_send_text(socket_, message.dump().c_str());
}

void PageInspector::on_message(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto message = nlohmann::json::parse(std::string(data ? data : "", size), nullptr, false);
    if (!message.is_object()) return;
    const std::string method = message.value("method", "");
    const auto& params = message.contains("params") ? message["params"] : nlohmann::json::object();
    // The page's target changes when a navigation moves it to another web process.
    if (method == "Target.targetCreated") {
        const auto& info = params["targetInfo"];
        if (info.value("type", "") == "page" && !info.value("isProvisional", false)) target_ = info.value("targetId", "");
    } else if (method == "Target.didCommitProvisionalTarget") {
        target_ = params.value("newTargetId", "");
    } else if (method == "Target.dispatchMessageFromTarget") {
        auto inner = nlohmann::json::parse(params.value("message", ""), nullptr, false);
        if (inner.is_object() && inner.contains("id") && inner["id"].is_number_integer()) {
            const int id = inner["id"].get<int>();
            replies_[id] = std::move(inner);
        }
    }
}

Expected<nlohmann::json, std::string> PageInspector::call(const std::string& method, nlohmann::json params,
                                                          std::chrono::milliseconds limit) {
    if (!open_ || !target_) return unexpected(std::string("the page's inspector is closed"));
    const int id = ++next_id_;
    nlohmann::json inner = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    send({{"id", id}, {"method", "Target.sendMessageToTarget"}, {"params", {{"targetId", *target_}, {"message", inner.dump()}}}});
    if (!run_loop_until([&] { return replies_.contains(id) || !open_; }, limit))
        return unexpected(std::string(kNoAnswer));
    if (!replies_.contains(id)) return unexpected(std::string("the page's inspector closed"));
    auto reply = std::move(replies_[id]);
    replies_.erase(id);
    if (reply.contains("error")) return unexpected(reply["error"].value("message", reply.dump()));
    return std::move(reply["result"]);
}

Expected<nlohmann::json, std::string> PageInspector::evaluate(const std::string& expression,
                                                              std::chrono::milliseconds limit) {
    // The page settles the value into an object of its own, which the inspector awaits:
    // one answer when it is there, rather than reading the page until it is.
    const std::string settling = "Promise.resolve().then(() => (" + expression +
                                 ")).then((v) => ({value: v === undefined ? null : v}), (e) => ({error: String(e && e.stack ? "
                                 "e.message : e)}))";
    auto promise = call("Runtime.evaluate", {{"expression", settling}, {"objectGroup", "settling"}}, limit);
    if (!promise) return unexpected(promise.error());
    if (promise->value("wasThrown", false)) return unexpected((*promise)["result"].value("description", promise->dump()));
    const std::string object = (*promise)["result"].value("objectId", "");
    if (object.empty()) return unexpected("the page gave no promise back: " + promise->dump());
    auto settled = call("Runtime.awaitPromise", {{"promiseObjectId", object}, {"returnByValue", true}}, limit);
    (void)call("Runtime.releaseObjectGroup", {{"objectGroup", "settling"}}, limit);
    if (!settled) return unexpected(settled.error() == kNoAnswer
                                        ? std::string("the expression did not settle in time")
                                        : settled.error());
    const auto value = (*settled)["result"].value("value", nlohmann::json());
    if (settled->value("wasThrown", false) || !value.is_object())
        return unexpected((*settled)["result"].value("description", settled->dump()));
    if (value.contains("error")) return unexpected(value["error"].get<std::string>());
    return value.contains("value") ? value["value"] : nlohmann::json();
}

}  // namespace dw::test
