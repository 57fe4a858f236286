#include "tests/shell/support/linked_shell.hpp"

#include "core/config.hpp"
#include "desktop/driver/driver_state.hpp"

namespace dw::test {

namespace {
ApplicationOptions with_held_clock(ApplicationOptions options) {
    options.pairing_clock = std::make_shared<HeldPairingClock>();
    return options;
}
}  // namespace

LinkedShellTest::LinkedShellTest(bool linked, ApplicationOptions options)
    : ShellTest(with_held_clock(std::move(options))),
      pairing_clock(std::static_pointer_cast<HeldPairingClock>(app->options().pairing_clock)) {
    auto started = testpeer::Peer::start();
    if (!started) throw std::runtime_error(started.error());
    peer = std::move(*started);
    // The virtual clock does not move: retry sleeps between attempts take no time.
    driver.on_start([](DriverState& s) {
        s.usage_backoff.sleep = [](std::chrono::milliseconds) {};
        s.upload_backoff.sleep = [](std::chrono::milliseconds) {};
    });
    main = shell->add_window("main");
    // The server of calls made without credentials (a sign-in) is the peer too.
    Config config = config_default();
    config.server_url = peer->base_url();
    if (!save_config(config, dir.path())) throw std::runtime_error("config.json not saved");
    if (linked) {
        auto made = peer->create_linked_account();
        if (!made) throw std::runtime_error(made.error());
        account = *made;
        save_credentials(peer->base_url(), true, true);
    }
    auto setup = run_setup();
    if (!setup) throw std::runtime_error(setup.error());
    if (linked && !driver.wait_started()) throw std::runtime_error("the driver did not start");
}

void LinkedShellTest::save_credentials(const std::string& base_url, bool session, bool device) {
    StoredAllCreds all;
    if (session) {
        all.session = SessionCreds{account ? account->session.session_jwt : "jwt",
                                   account ? account->session.refresh_token : "refresh",
                                   base_url,
                                   std::string("night-owl"),
                                   true,
                                   0,
                                   std::nullopt};
    }
    if (device)
        all.device = StoredCredentials{account ? account->device.device_id : "device-1",
                                       account ? account->device.device_token : "device-token", base_url};
    if (!save_all_creds(dir.path() / CREDENTIALS_FILE, all)) throw std::runtime_error("credentials not saved");
}

std::optional<StoredAllCreds> LinkedShellTest::credentials() const {
    return load_all_creds(dir.path() / CREDENTIALS_FILE);
}

CommandResult LinkedShellTest::drive(PendingCall& call) {
    while (!call.ready()) {
        if (!driver.pass(std::chrono::seconds(30))) break;  // no driver runs (any more)
    }
    return call.get();
}

CommandResult LinkedShellTest::invoke_driving(const std::string& command, const std::string& args_json) {
    auto call = start_command(command, args_json);
    return drive(call);
}

}  // namespace dw::test
