// The shell operations on the fake shell: the version, the window operations on the
// calling page's own window with their refusals, the updater's hand-off and the restart.
#include <gtest/gtest.h>

#include <optional>

#include "core/json.hpp"
#include "desktop/shell/shell_operations.hpp"
#include "tests/support/fake_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {
namespace {

// Takes "updater.*" and answers at once with what it was given.
class RecordingUpdater final : public PageUpdater {
public:
    bool handles(std::string_view op) const override { return op.starts_with("updater."); }
    void call(const std::string& label, std::string op, std::string args_json, CommandReply reply) override {
        calls.push_back(label + " " + op + " " + args_json);
        reply.ok("\"from the updater\"");
    }
    std::vector<std::string> calls;
};

class ShellOperationsTest : public ::testing::Test {
protected:
    ShellOperationsTest() { main = shell.add_window("main", {{0, 0}, {320, 480}}, true); }

    // The reply as "ok <json>" or "err <text>", the call made on the main thread.
    std::string call(const std::string& label, const std::string& op, const std::string& args_json) {
        std::optional<CommandResult> got;
        shell.on_main([&] {
            operations.call(label, op, args_json, CommandReply([&](CommandResult r) { got = std::move(r); }));
        });
        if (!got) return "no reply";
        return *got ? "ok " + **got : "err " + got->error();
    }

    TempDir dir;
    FakeShell shell{dir.path()};
    RecordingUpdater updater;
    ShellOperations operations{"0.1.7", shell, updater};
    std::shared_ptr<FakeWindow> main;
};

TEST_F(ShellOperationsTest, AnswersAndRefusalsKeepTheirTexts) {
    const struct {
        const char* label;
        const char* op;
        std::string args;
        std::string reply;
    } cases[] = {
        {"main", "app.version", "{}", R"(ok "0.1.7")"},
        {"reports", "app.version", "", R"(ok "0.1.7")"},
        {"main", "window.set_size", R"({"label":"main","size":{"width":400,"height":300}})", "ok null"},
        {"main", "window.set_size", R"({"size":{"width":400.5,"height":300}})", "ok null"},
        {"main", "window.set_size", R"({"label":"reports","size":{"width":400,"height":300}})",
         "err window.set_size: a page may act only on its own window"},
        {"main", "window.hide", R"({"label":7})", "err window.hide: a page may act only on its own window"},
        // The first of a repeated key counts.
        {"main", "window.hide", R"({"label":"main","label":"reports"})", "ok null"},
        {"main", "window.hide", R"({"label":"reports","label":"main"})",
         "err window.hide: a page may act only on its own window"},
        // Arguments that are no object name no window.
        {"main", "window.hide", "[1]", "ok null"},
        {"main", "window.set_size", R"({"label":"main","size":{"width":"wide"}})",
         "err window.set_size needs `size` with `width` and `height` in logical pixels"},
        {"main", "window.set_size", R"({"size":[400,300]})",
         "err window.set_size needs `size` with `width` and `height` in logical pixels"},
        {"main", "window.hide", "{", "err " + json::parse("{").error().to_string()},
        {"main", "window.hide", "", "err " + json::parse("").error().to_string()},
        {"ghost", "window.hide", "{}", R"(err window "ghost" not found)"},
        {"main", "window.minimize", "{}", "err window.minimize is not available in this shell"},
        {"main", "tray.set_title", "{}", "err tray.set_title is not available in this shell"},
        {"main", "process.exit", "{}", "err process.exit is not available in this shell"},
        {"main", "process.restart", "{}", "err Failed to restart"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.label, c.op, c.args), c.reply) << c.label << " " << c.op << " " << c.args;
    EXPECT_TRUE(shell.off_main_calls().empty());
    EXPECT_TRUE(updater.calls.empty());
}

TEST_F(ShellOperationsTest, WindowOperationsActOnTheCallersWindow) {
    auto reports = shell.add_window("reports", {{0, 0}, {800, 600}}, true);
    EXPECT_EQ(call("main", "window.set_size", R"({"size":{"width":400,"height":300}})"), "ok null");
    EXPECT_EQ(shell.calls_of("main.set_inner_size"), std::vector<std::string>{"main.set_inner_size 400x300"});
    EXPECT_EQ(call("main", "window.hide", "{}"), "ok null");
    EXPECT_FALSE(main->visible());
    EXPECT_EQ(call("reports", "window.close", R"({"label":"reports"})"), "ok null");
    EXPECT_FALSE(reports->visible());
    EXPECT_TRUE(shell.calls_of("reports.set_inner_size").empty());

    // The window's own failure is the answer.
    shell.fail("main.hide", "hidden elsewhere");
    EXPECT_EQ(call("main", "window.hide", "{}"), "err hidden elsewhere");
}

TEST_F(ShellOperationsTest, TheUpdaterAndTheRestartAreTheBackends) {
    EXPECT_EQ(call("main", "updater.check", "{}"), R"(ok "from the updater")");
    EXPECT_EQ(updater.calls, std::vector<std::string>{"main updater.check {}"});

    // Back from a restart the program could not make: its reason.
    shell.fail("restart", "the program file is gone");
    EXPECT_EQ(call("main", "process.restart", "{}"), "err the program file is gone");
    EXPECT_EQ(shell.calls_of("restart"), std::vector<std::string>{"restart"});
}

}  // namespace
}  // namespace dw::test
