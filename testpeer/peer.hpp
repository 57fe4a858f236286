// A local server speaking the Duskwatch server API, for tests and local runs.
//
// It listens on 127.0.0.1 only. Every request outside the control prefix is recorded
// (method, path, query, headers, raw body), then checked against the scripted faults, then
// served by the route groups. Tests drive it in-process through the methods below; a local
// run can drive the same operations over HTTP under the control prefix, which requires
// the control key.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/expected.hpp"
#include "testpeer/faults.hpp"
#include "testpeer/request_log.hpp"
#include "testpeer/routes.hpp"
#include "testpeer/store.hpp"
#include "testpeer/update_offer.hpp"

namespace dw::testpeer {

struct PeerOptions {
    int port = 0;                        // 0: any free port
    std::string database = ":memory:";   // or a database file kept across runs
    bool http_control = false;           // serve the control interface under kControlPrefix
    std::string control_key{};           // required on control requests; empty: a random one
    int keep_alive_seconds = 1;          // how long an idle connection is kept open
    // The instant the account-settings group takes for "now" (the month of the
    // allowances, the end of a lock); empty: the system clock. A test in virtual time
    // gives its own, which must be safe to call from the peer's threads.
    std::function<Instant()> clock{};
};

// An account with a session and one device, as a finished pairing leaves it.
struct LinkedAccount {
    AccountId account_id = 0;
    SessionTokens session;
    DeviceTokens device;
};

class Peer {
public:
    static Expected<std::unique_ptr<Peer>, std::string> start(PeerOptions options = {});
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;
    const std::string& control_key() const { return options_.control_key; }
    Store& store() { return *store_; }

    // Seeding.
    Expected<LinkedAccount, std::string> create_linked_account(const Profile& profile = {},
                                                               const DeviceInfo& device = {});

    // Control.
    Expected<bool, std::string> expire_session_token(const std::string& session_jwt);
    Expected<bool, std::string> revoke_refresh_token(const std::string& refresh_token);
    Expected<bool, std::string> revoke_device(const std::string& device_id);
    Expected<bool, std::string> set_profile(AccountId account, const Profile& profile);
    // The update offered from now on (replacing any other), or none.
    void offer_update(UpdateOffer offer) { updates_.set(std::move(offer)); }
    void withdraw_update() { updates_.clear(); }
    void script_fault(Fault fault);
    void clear_faults();
    std::vector<RecordedRequest> requests() const;
    // Only those with this method and path.
    std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
    void clear_requests();
    // Waits until `ready` holds, asking again after each answered request (for a client
    // in another process); false when `timeout` passed first.
    bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    struct Key {
    private:
        Key() = default;
        friend class Peer;
    };
    Peer(Key, PeerOptions options, std::unique_ptr<Store> store);

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void handle_control(const httplib::Request& request, std::string_view path, httplib::Response& response);
    // Waits out a scripted delay; returns early when the peer stops.
    void wait(std::chrono::milliseconds delay);
    bool stopping();
    // Sends the reply's body as the fault says: in slow chunks, or cut short.
    void shape_body(const Fault& fault, httplib::Response& res);

    PeerOptions options_;
    std::unique_ptr<Store> store_;
    FaultScript faults_;
    RequestLog log_;
    UpdateShelf updates_;
    RouteTable api_;
    RouteTable control_;
    httplib::Server server_;
    int port_ = 0;
    std::mutex answered_mutex_;
    std::condition_variable answered_cv_;
    std::uint64_t answered_ = 0;
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace dw::testpeer
