// A fake shell over a temporary data folder, the application around it on a simulated
// desktop (virtual time, Berlin) with a stepped driver, and calls of commands as the
// bridge makes them (on the fake's main thread).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "desktop/server/credentials.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/invoke.hpp"
#include "tests/e2e/support/stepped_driver.hpp"
#include "tests/support/fake_shell.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/simulator.hpp"

namespace dw::test {

// A reply as a test compares it: "ok <json>" or "err <text>".
std::string describe(const CommandResult& result);

// Waits for the answer of a call started with start_command.
class PendingCall {
public:
    explicit PendingCall(std::future<CommandResult> f) : future_(std::move(f)) {}
    // The answer, or a failure of the test when none came in time.
    CommandResult get(std::chrono::seconds timeout = std::chrono::seconds(30));
    bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::future<CommandResult> future_;
};

class ShellTest : public ::testing::Test {
protected:
    explicit ShellTest(ApplicationOptions options = {});
    ~ShellTest() override;

    // Dispatches the call on the main thread as the bridge does and waits for its reply.
    CommandResult invoke(const std::string& command, const std::string& args_json = "{}");
    PendingCall start_command(const std::string& command, const std::string& args_json = "{}");

    // A new run of the program over the same shell: the old one ends first.
    void restart_app(ApplicationOptions options = {});
    // setup_app on the main thread.
    Expected<void, std::string> run_setup();
    // credentials.json with a session part and, unless told otherwise, a device part.
    void link(const std::string& base_url = "https://api.duskwatch.example", bool with_device = true);
    // The state setup_app registered (fails the test when there is none).
    AppState& state();

    TempDir dir;
    sim::Desktop desktop{{.start = Instant(std::chrono::seconds(1797000000)), .zone = "Europe/Berlin"}};
    SteppedDriver driver;
    std::shared_ptr<FakeShell> shell;
    std::unique_ptr<Application> app;
};

}  // namespace dw::test
