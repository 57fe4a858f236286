#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {

std::string describe(const CommandResult& result) { return result ? "ok " + *result : "err " + result.error(); }

CommandResult PendingCall::get(std::chrono::seconds timeout) {
    if (future_.wait_for(timeout) != std::future_status::ready) {
        ADD_FAILURE() << "no reply in time";
        return unexpected(std::string("(no reply)"));
    }
    return future_.get();
}

ShellTest::ShellTest(ApplicationOptions options)
    : shell(std::make_shared<FakeShell>(dir.path())), app(std::make_unique<Application>(shell, std::move(options))) {}

ShellTest::~ShellTest() {
    // The application (its workers) ends before the shell's main loop does.
    app.reset();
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
