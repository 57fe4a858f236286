#include "tests/shell/support/shell_fixture.hpp"

#include "desktop/shell/setup_app.hpp"

namespace dw::test {

std::string describe(const CommandResult& result) { return result ? "ok " + *result : "err " + result.error(); }

CommandResult PendingCall::get(std::chrono::seconds timeout) {
    if (future_.wait_for(timeout) != std::future_status::ready) {
        ADD_FAILURE() << "no reply in time";
        return unexpected(std::string("(no reply)"));
    }
    return future_.get();
}

namespace {
ApplicationOptions with_driver(ApplicationOptions options, SteppedDriver& driver) {
    options.driver_body = driver.body();
    return options;
}
}  // namespace

ShellTest::ShellTest(ApplicationOptions options)
    : shell(std::make_shared<FakeShell>(dir.path())),
      app(std::make_unique<Application>(shell, with_driver(std::move(options), driver))) {}

ShellTest::~ShellTest() {
    // The driver ends first, then the application (its workers, the monitor thread),
    // then the shell's main loop.
    driver.kill();
    app.reset();
}

void ShellTest::restart_app(ApplicationOptions options) {
    driver.kill();
    app.reset();
    app = std::make_unique<Application>(shell, with_driver(std::move(options), driver));
}

Expected<void, std::string> ShellTest::run_setup() {
    Expected<void, std::string> result;
    shell->on_main([&] { result = setup_app(*app); });
    return result;
}

void ShellTest::link(const std::string& base_url, bool with_device) {
    StoredAllCreds all;
    all.session = SessionCreds{"jwt", "refresh", base_url, std::string("night-owl"), true, 0, std::nullopt};
    if (with_device) all.device = StoredCredentials{"device-1", "device-token", base_url};
    ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, all));
}

AppState& ShellTest::state() {
    auto s = app->state();
    if (!s) throw std::runtime_error("no application state registered");
    return *s;
}

PendingCall ShellTest::start_command(const std::string& command, const std::string& args_json) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    CommandCall call{command, args_json, "main",
                     CommandReply([promise](CommandResult result) { promise->set_value(std::move(result)); })};
    shell->on_main([&] { dispatch_command(*app, std::move(call)); });
    return PendingCall(std::move(future));
}

CommandResult ShellTest::invoke(const std::string& command, const std::string& args_json) {
    return start_command(command, args_json).get();
}

}  // namespace dw::test
