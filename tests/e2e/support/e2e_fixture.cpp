#include "tests/e2e/support/e2e_fixture.hpp"

#include <date/tz.h>

#include <sstream>

#include "desktop/server/pairing.hpp"
#include "testpeer/pairing_control.hpp"
#include "tests/server/support/fake_pairing_clock.hpp"

namespace dw::test {

EndToEnd::EndToEnd(Instant start) : desktop({.start = start, .zone = "Europe/Berlin"}) {
    start_peer();
}

EndToEnd::~EndToEnd() {
    end_process();
    stop_peer();
}

void EndToEnd::start_peer() {
    testpeer::PeerOptions options;
    options.port = peer_port;
    options.database = (peer_dir.path() / "peer.db").string();
    auto started = testpeer::Peer::start(options);
    ASSERT_TRUE(started) << started.error();
    peer = std::move(*started);
    peer_port = peer->port();
}

void EndToEnd::stop_peer() { peer.reset(); }

AgentProcess& EndToEnd::start_process() {
    end_process();
    process = std::make_unique<AgentProcess>(dir.path());
    return *process;
}

void EndToEnd::end_process() { process.reset(); }

bool EndToEnd::pair() {
    if (!process) start_process();
    auto started = pairing_start_task(peer->base_url(), "0.1.7");
    EXPECT_TRUE(started) << (started ? "" : fmt_sync_error(started.error()));
    if (!started) return false;

    auto clock = std::make_shared<FakePairingClock>();
    auto slot = std::make_shared<PendingPairingSlot>();
    PendingPairing pending{started->pair_url};
    (void)slot->with([&](std::optional<PendingPairing>& p) { p = pending; });
    // The user approves in the browser while the thread sleeps before its first poll.
    clock->on_sleep([&](std::size_t n) {
        if (n != 1) return;
        auto approved = testpeer::approve_pending_pairing(peer->store(), started->code);
        EXPECT_TRUE(approved && *approved);
        if (approved && *approved) account_id = **approved;
    });
    PairingThreadInputs in;
    in.base_url = peer->base_url();
    in.poll_token = started->poll_token;
    in.data_dir = dir.path();
    in.poll_interval = pairing_poll_interval(started->poll_interval_secs);
    in.deadline = clock->now() + kPairingLifetime;
    in.cancelled = pending.cancelled;
    in.pending_pairing = slot;
    in.app = process->app;
    in.start_driver_if_linked = process->start_callback();
    in.clock = clock;
    pairing_poll_task(std::move(in));  // on this thread; returns once the driver start has begun

    const auto creds = credentials();
    if (!creds || !creds->device) return false;
    device_id = creds->device->device_id;
    return process->driver.wait_started() && process->has_handle();
}

void EndToEnd::link_directly() {
    auto linked = peer->create_linked_account();
    ASSERT_TRUE(linked) << linked.error();
    account = *linked;
    account_id = linked->account_id;
    device_id = linked->device.device_id;
    const std::string url = peer->base_url();
    StoredAllCreds all{SessionCreds{linked->session.session_jwt, linked->session.refresh_token, url, std::nullopt, false,
                                    0, std::nullopt},
                       StoredCredentials{linked->device.device_id, linked->device.device_token, url}};
    ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, all));
}

void EndToEnd::step(std::chrono::nanoseconds d) {
    desktop.advance(d);
    if (active) desktop.input();
    ASSERT_TRUE(desktop.flush());
    ASSERT_TRUE(process && process->driver.pass()) << "no driver pass";
}

void EndToEnd::run_for(std::chrono::nanoseconds total, std::chrono::nanoseconds each) {
    run_until(now() + total, each);
}

void EndToEnd::run_until(Instant t, std::chrono::nanoseconds each) {
    while (now() < t) {
        step(std::min<std::chrono::nanoseconds>(each, t - now()));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

Instant EndToEnd::berlin(const std::string& local) {
    std::istringstream in(local);
    date::local_seconds t;
    in >> date::parse("%Y-%m-%d %H:%M", t);
    EXPECT_FALSE(in.fail()) << local;
    return date::zoned_time<std::chrono::seconds>("Europe/Berlin", t).get_sys_time();
}

void EndToEnd::front(const char* image_path, const char* description) {
    auto window = desktop.launch(image_path, std::string(description));
    desktop.bring_to_front(window.hwnd);
    ASSERT_TRUE(desktop.flush());
}

std::vector<EndToEnd::LocalEvent> EndToEnd::local_events() {
    std::vector<LocalEvent> out;
    auto log = open_event_log(dir.path() / "events.db", {});
    EXPECT_TRUE(log) << (log ? "" : log.error().to_string());
    if (!log) return out;
    auto st = log->prepare("SELECT seq, event_id, type, payload, synced FROM events ORDER BY seq");
    EXPECT_TRUE(st);
    if (!st) return out;
    while (true) {
        auto more = st->step();
        if (!more || !*more) break;
        auto row = st->row();
        out.push_back({static_cast<std::uint64_t>(*row.get_i64(0)), *row.get_text(1), *row.get_text(2),
                       *row.get_text(3), *row.get_i64(4) != 0});
    }
    return out;
}

std::vector<std::string> EndToEnd::local_types() {
    std::vector<std::string> out;
    for (const auto& e : local_events()) out.push_back(e.type);
    return out;
}

std::vector<testpeer::UploadedEvent> EndToEnd::peer_events() {
    auto events = testpeer::uploaded_events(peer->store(), device_id);
    EXPECT_TRUE(events) << (events ? "" : events.error());
    return events ? *events : std::vector<testpeer::UploadedEvent>{};
}

std::vector<testpeer::UploadedUsage> EndToEnd::peer_usage() {
    auto usage = testpeer::uploaded_usage(peer->store(), device_id);
    EXPECT_TRUE(usage) << (usage ? "" : usage.error());
    return usage ? *usage : std::vector<testpeer::UploadedUsage>{};
}

std::optional<StoredAllCreds> EndToEnd::credentials() const { return load_all_creds(dir.path() / CREDENTIALS_FILE); }

void EndToEnd::expect_all_events_on_peer() {
    const auto local = local_events();
    const auto remote = peer_events();
    ASSERT_EQ(remote.size(), local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        EXPECT_EQ(remote[i].seq, static_cast<std::int64_t>(local[i].seq));
        EXPECT_EQ(remote[i].event_id, local[i].event_id);
        EXPECT_EQ(remote[i].type, local[i].type);
        EXPECT_EQ(remote[i].payload, local[i].payload);
        EXPECT_TRUE(local[i].synced) << local[i].seq;
    }
}

}  // namespace dw::test
