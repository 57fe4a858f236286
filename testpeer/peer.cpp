#include "testpeer/peer.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "testpeer/tokens.hpp"

namespace dw::testpeer {

namespace {

// A request body may be this long; a longer one is refused with 413.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// Headers the server library adds to a request itself; they were not sent.
bool added_by_server(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

bool is_loopback(const std::string& addr) {
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr == "::ffff:127.0.0.1";
}

}  // namespace

Peer::Peer(Key, PeerOptions options, std::unique_ptr<Store> store)
    : options_(std::move(options)), store_(std::move(store)) {
    store_->set_clock(options_.clock);
    RouteContext ctx{api_, control_, *store_, faults_, log_, updates_};
    register_auth_routes(ctx);
    register_pairing_routes(ctx);
    register_profile_routes(ctx);
    register_catalog_routes(ctx);
    register_device_removal_routes(ctx);
    register_upload_routes(ctx);
    register_account_settings_routes(ctx);
    register_update_routes(ctx);
    register_control_routes(ctx);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    // Requests that may carry a body read it here: the server library would wait for the
    // end of the connection for one that has neither a length nor chunks, such as a POST
    // to the control interface sent without a body.
    auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
        httplib::Request full = req;
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
            bool too_large = false;
            const bool read = reader([&](const char* data, std::size_t size) {
                if (full.body.size() + size > kMaxBodyBytes) {
                    too_large = true;
                    return false;
                }
                full.body.append(data, size);
                return true;
            });
            if (!read || too_large) {
                // What is left of the body is not read; the connection cannot be used again.
                res.set_header("Connection", "close");
                if (too_large || res.status == 413)
                    return reply_error(res, 413, "request body larger than " + std::to_string(kMaxBodyBytes) + " bytes");
                return reply_error(res, 400, "request body could not be read");
            }
        }
        handle(full, res);
    };
    server_.Get(".*", handler);
    server_.Post(".*", with_body);
    server_.Put(".*", with_body);
    server_.Patch(".*", with_body);
    server_.Delete(".*", with_body);
    server_.Options(".*", handler);
    // The port is this peer's alone: the library's default would let a second peer share
    // it and take half of the connections. Only a restart over a closing socket may bind.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server_.set_keep_alive_timeout(options_.keep_alive_seconds);
    // A reply goes out in two writes (head, then body): without this the second waits for
    // the client's delayed acknowledgement, some 40 ms a request on loopback.
    server_.set_tcp_nodelay(true);
    server_.set_payload_max_length(kMaxBodyBytes);
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        reply_error(res, 500, what);
    });
}

Expected<std::unique_ptr<Peer>, std::string> Peer::start(PeerOptions options) {
    if (options.http_control && options.control_key.empty()) options.control_key = random_token("ctl_");
    auto store = Store::open(options.database);
    if (!store) return unexpected("cannot open the peer database: " + store.error());
    auto peer = std::make_unique<Peer>(Key{}, std::move(options), std::move(*store));

    const int wanted = peer->options_.port;
    errno = 0;
    int port = wanted == 0 ? peer->server_.bind_to_any_port("127.0.0.1")
                           : (peer->server_.bind_to_port("127.0.0.1", wanted) ? wanted : -1);
    if (port <= 0) {
        const std::string where = "cannot listen on 127.0.0.1:" + std::to_string(wanted);
        if (errno == EADDRINUSE) return unexpected(where + ": the port is in use (is a peer already running?)");
        return unexpected(where);
    }
    peer->port_ = port;
    // The socket already listens, so requests that come before the loop runs wait in its backlog.
    peer->thread_ = std::thread([p = peer.get()] {
        try {
            p->server_.listen_after_bind();
        } catch (...) {
            // The listener ends; requests then fail to connect, which the tests see.
        }
    });
    // Stopping the server before its loop runs would be lost, so start() returns only once
    // the loop is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!peer->server_.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) return unexpected(std::string("listener did not start"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return peer;
}

Peer::~Peer() {
    {
        std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string Peer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Peer::wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(stop_mutex_);
    stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void Peer::handle(const httplib::Request& req, httplib::Response& res) {
    // Whoever waits for the peer's state asks again once this request is answered.
    struct Answered {
        Peer& peer;
        ~Answered() {
            {
                std::lock_guard lock(peer.answered_mutex_);
                ++peer.answered_;
            }
            peer.answered_cv_.notify_all();
        }
    } answered{*this};
    const auto q = req.target.find('?');
    const std::string raw_path = req.target.substr(0, q);
    const std::string_view prefix = kControlPrefix;
    if (raw_path == prefix || (raw_path.rfind(prefix, 0) == 0 && raw_path[prefix.size()] == '/'))
        return handle_control(req, std::string_view(raw_path).substr(prefix.size()), res);

    RecordedRequest record;
    record.method = req.method;
    record.path = raw_path;
    if (q != std::string::npos) record.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers)
        if (!added_by_server(name)) record.headers.emplace_back(name, value);
    record.body = req.body;
    log_.add(std::move(record));

    auto fault = faults_.take(req.method, raw_path);
    if (!fault && raw_path != req.path) fault = faults_.take(req.method, req.path);
    if (fault && fault->meanwhile) fault->meanwhile();
    if (fault && fault->delay.count() > 0) wait(fault->delay);
    if (fault && fault->status != 0) {
        res.status = fault->status;
        for (const auto& [name, value] : fault->headers) res.set_header(name, value);
        std::string body = fault->body;
        if (fault->nested_depth > 0)
            body = std::string(fault->nested_depth, '[') + std::string(fault->nested_depth, ']');
        if (!body.empty()) res.set_content(std::move(body), fault->content_type);
    } else {
        switch (api_.dispatch(req, raw_path, res)) {
            case RouteTable::Match::Handled: break;
            case RouteTable::Match::NoPath: reply_error(res, 404, "not found"); break;
            case RouteTable::Match::WrongMethod: reply_error(res, 405, "method not allowed"); break;
        }
    }
    if (fault && fault->shapes_body()) shape_body(*fault, res);
}

void Peer::shape_body(const Fault& fault, httplib::Response& res) {
    auto body = std::make_shared<const std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.has_header("Content-Type") ? res.get_header_value("Content-Type") : "text/plain";
    const std::size_t end = std::min(body->size(), fault.cut_after_bytes.value_or(body->size()));
    // The length announced is the whole body's, so a cut shows as a connection lost mid-body.
    res.set_content_provider(body->size(), type,
                             [this, body, end, chunk = fault.drip_bytes, interval = fault.drip_interval](
                                 std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset >= end) return false;  // ends the connection
                                 if (chunk > 0 && offset > 0 && interval.count() > 0) {
                                     wait(interval);
                                     if (stopping()) return false;
                                 }
                                 std::size_t n = std::min(length, end - offset);
                                 if (chunk > 0) n = std::min(n, chunk);
                                 return sink.write(body->data() + offset, n);
                             });
}

bool Peer::stopping() {
    std::lock_guard lock(stop_mutex_);
    return stopping_;
}

void Peer::handle_control(const httplib::Request& req, std::string_view path, httplib::Response& res) {
    if (!options_.http_control) return reply_error(res, 404, "not found");
    if (!is_loopback(req.remote_addr)) return reply_error(res, 403, "control is served to loopback only");
    const std::string key = req.get_header_value(kControlKeyHeader);
    if (!constant_time_equal(key, options_.control_key)) return reply_error(res, 401, "wrong control key");
    switch (control_.dispatch(req, path.empty() ? "/" : path, res)) {
        case RouteTable::Match::Handled: return;
        case RouteTable::Match::NoPath: return reply_error(res, 404, "no such control operation");
        case RouteTable::Match::WrongMethod: return reply_error(res, 405, "method not allowed");
    }
}

Expected<LinkedAccount, std::string> Peer::create_linked_account(const Profile& profile, const DeviceInfo& device) {
    LinkedAccount out;
    auto account = store_->create_account(profile);
    if (!account) return unexpected(account.error());
    out.account_id = *account;
    auto session = store_->issue_session(out.account_id);
    if (!session) return unexpected(session.error());
    out.session = std::move(*session);
    auto dev = store_->issue_device(out.account_id, device);
    if (!dev) return unexpected(dev.error());
    out.device = std::move(*dev);
    return out;
}

Expected<bool, std::string> Peer::expire_session_token(const std::string& session_jwt) {
    return store_->expire_session(session_jwt);
}

Expected<bool, std::string> Peer::revoke_refresh_token(const std::string& refresh_token) {
    return store_->revoke_refresh_token(refresh_token);
}

Expected<bool, std::string> Peer::revoke_device(const std::string& device_id) {
    return store_->revoke_device(device_id);
}

Expected<bool, std::string> Peer::set_profile(AccountId account, const Profile& profile) {
    return store_->set_profile(account, profile);
}

void Peer::script_fault(Fault fault) { faults_.add(std::move(fault)); }
void Peer::clear_faults() { faults_.clear(); }
std::vector<RecordedRequest> Peer::requests() const { return log_.all(); }
void Peer::clear_requests() { log_.clear(); }

bool Peer::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(answered_mutex_);
    for (;;) {
        const std::uint64_t seen = answered_;
        lock.unlock();
        if (ready()) return true;
        lock.lock();
        if (!answered_cv_.wait_until(lock, deadline, [&] { return answered_ != seen; })) return false;
    }
}

std::vector<RecordedRequest> Peer::requests_to(std::string_view method, std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : log_.all())
        if (r.method == method && r.path == path) out.push_back(std::move(r));
    return out;
}

}  // namespace dw::testpeer
