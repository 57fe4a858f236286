// The control socket and the duskwatch-desktop tool against a live simulated desktop.
#include "winapi/control_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/time.hpp"
#include "core/unique_fd.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/control_protocol.hpp"
#include "winapi/registry.hpp"
#include "winapi/simulator.hpp"

extern char** environ;

namespace dw::sim {
namespace {

using namespace std::chrono_literals;

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// Runs the tool with these arguments and collects its standard output.
ToolRun run_tool(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    UniqueFd output(pipe_fds[0]);
    UniqueFd child_end(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end.get(), 1);
    posix_spawn_file_actions_addclose(&actions, output.get());
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{DW_DESKTOPCTL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    child_end.reset();
    ToolRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output.get(), buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
    output.reset();
    if (rc != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const json::Value* path_in(const json::Value& v, std::initializer_list<std::string_view> keys) {
    const json::Value* at = &v;
    for (auto k : keys) {
        at = at->find(k);
        if (!at) return nullptr;
    }
    return at;
}

TEST(ControlRequests, RefusesWhatItCannotDo) {
    Desktop desktop;
    const struct {
        const char* request;
        const char* error;
    } cases[] = {
        {"not json", nullptr},
        {"[1]", "bad request: expected a JSON object"},
        {R"({"command":"fly"})", "unknown command: fly"},
        {R"({"command":"front"})", "\"image\" must be a string"},
        {R"({"command":"idle","seconds":-1})", "\"seconds\" must be between 0 and 1000000000 seconds"},
        {R"({"command":"idle","seconds":"5"})", "\"seconds\" must be a number"},
        {R"({"command":"rate","rate":2})", "the rate can only be set on a host clock"},
        {R"({"command":"wall","time":"yesterday"})", nullptr},
        {R"({"command":"end-session","cancel":"yes"})", "\"cancel\" must be true or false"},
        {R"({"command":"app-path","root":"system","exe":"code.exe"})", "\"root\" must be \"machine\" or \"user\""},
        {R"({"command":"app-path","root":"user","exe":"..\\code.exe"})", "\"exe\" must be a file name"},
        {R"({"command":"app-path","root":"user","exe":"code.exe","path":5})", "\"path\" must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto reply = json::parse(handle_control_request(desktop, c.request));
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->find("ok")->boolean);
        const json::Value* error = reply->find("error");
        ASSERT_NE(error, nullptr);
        if (c.error) {
            EXPECT_EQ(error->text, c.error);
        }
    }
}

TEST(ControlRequests, DriveTheDesktop) {
    Desktop desktop;
    auto send = [&](std::string_view line) {
        auto reply = json::parse(handle_control_request(desktop, line));
        EXPECT_TRUE(reply && reply->find("ok")->boolean) << line;
        return reply ? *reply : json::Value{};
    };
    send(R"({"command":"front","image":"C:\\Tools\\Code.exe","description":"Code"})");
    EXPECT_NE(desktop.foreground_window(), nullptr);
    send(R"({"command":"lock"})");
    EXPECT_TRUE(desktop.state().locked);
    send(R"({"command":"idle","seconds":42.5})");
    EXPECT_EQ(desktop.state().idle_seconds, 42.5);
    send(R"({"command":"wall","time":"2026-06-01T21:30:00+02:00"})");
    EXPECT_EQ(desktop.clocks().utc, *parse_rfc3339("2026-06-01T19:30:00Z"));
    send(R"({"command":"sleep","seconds":60})");
    EXPECT_EQ(desktop.clocks().unbiased_interrupt_time, 36000000000u);  // awake time unchanged
    const json::Value state = send(R"({"command":"zone","zone":"Europe/Berlin"})");
    EXPECT_EQ(path_in(state, {"state", "zone"})->text, "Europe/Berlin");
    EXPECT_EQ(path_in(state, {"state", "local_time"})->text, "2026-06-01T21:31:00");
    EXPECT_EQ(path_in(state, {"state", "foreground", "image"})->text, "C:\\Tools\\Code.exe");

    // App Paths entries, set and removed.
    auto registered = [](HKEY root) {
        HKEY key = nullptr;
        const LSTATUS rc = RegOpenKeyExW(root, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\code.exe", 0,
                                         KEY_READ, &key);
        if (rc != ERROR_SUCCESS) return std::u16string();
        char16_t text[64] = {};
        DWORD size = sizeof text, type = 0;
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
        RegCloseKey(key);
        return std::u16string(text);
    };
    send(R"({"command":"app-path","root":"machine","exe":"code.exe","path":"C:\\Code\\Code.exe"})");
    EXPECT_EQ(registered(HKEY_LOCAL_MACHINE), u"C:\\Code\\Code.exe");
    EXPECT_EQ(registered(HKEY_CURRENT_USER), u"");
    send(R"({"command":"app-path","root":"machine","exe":"code.exe"})");
    EXPECT_EQ(registered(HKEY_LOCAL_MACHINE), u"");
}

class ControlSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = ControlServer::start(desktop, socket_path);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    Desktop desktop;
    test::TempDir dir;
    std::string socket_path = (dir.path() / "desktop.sock").string();
    std::unique_ptr<ControlServer> server;
};

TEST_F(ControlSocketTest, ToolRoundTrip) {
    struct stat st{};
    ASSERT_EQ(::stat(socket_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const ToolRun front = run_tool({"--socket", socket_path, "front", "C:\\Program Files\\Tool\\Tool.exe", "A Tool"});
    EXPECT_EQ(front.exit_code, 0);
    auto state = json::parse(front.out);
    ASSERT_TRUE(state) << front.out;
    EXPECT_EQ(path_in(*state, {"foreground", "image"})->text, "C:\\Program Files\\Tool\\Tool.exe");
    const DesktopState after = desktop.state();
    EXPECT_EQ(after.foreground_image, "C:\\Program Files\\Tool\\Tool.exe");

    EXPECT_EQ(run_tool({"--socket", socket_path, "advance", "90"}).exit_code, 0);
    EXPECT_EQ(desktop.clocks().utc, *parse_rfc3339("2026-03-02T12:01:30Z"));
    EXPECT_EQ(run_tool({"--socket", socket_path, "rate", "60"}).exit_code, 1);  // a virtual clock has no rate
    EXPECT_EQ(run_tool({"--socket", socket_path, "app-path", "user", "tool.exe", "C:\\Tool.exe"}).exit_code, 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(run_tool({"--socket", socket_path, "app-path", "everyone", "tool.exe"}).exit_code, 2);
    EXPECT_EQ(run_tool({"--socket", socket_path, "idle"}).exit_code, 2);
    EXPECT_EQ(run_tool({"--socket", socket_path, "launch-rockets"}).exit_code, 2);
    EXPECT_EQ(run_tool({"--socket", (dir.path() / "nobody.sock").string(), "state"}).exit_code, 3);
}

TEST_F(ControlSocketTest, ReplacesOnlyAStaleSocket) {
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path));  // removed when the server stops

    const std::string regular = (dir.path() / "regular").string();
    std::ofstream(regular) << "keep me";
    auto refused = ControlServer::start(desktop, regular);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::filesystem::is_regular_file(regular));

    auto first = ControlServer::start(desktop, socket_path);
    ASSERT_TRUE(first) << first.error();
    first.value().reset();  // stopped: the socket file goes with it
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    auto again = ControlServer::start(desktop, socket_path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(run_tool({"--socket", socket_path, "state"}).exit_code, 0);
}

TEST(ControlClockFile, KeepsTheClocksLineAndZoneRewrittenOnlyWhenTheyChange) {
    Desktop desktop(DesktopOptions{.clock = ClockMode::Host, .zone = "Europe/Berlin"});
    test::TempDir dir;
    const auto socket_path = (dir.path() / "desktop.sock").string();
    const auto clock_file = dir.path() / "clock.json";
    auto server = ControlServer::start(desktop, socket_path, clock_file);
    ASSERT_TRUE(server) << server.error();
    auto line = [&] {
        std::ifstream in(clock_file);
        std::string text;
        std::getline(in, text);
        return json::parse(text);
    };
    auto written = line();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->find("rate")->floating, 1.0);
    EXPECT_EQ(written->find("zone")->text, "Europe/Berlin");

    // What does not move the clock leaves the file as it was, however far time went.
    struct stat before{};
    ASSERT_EQ(::stat(clock_file.c_str(), &before), 0);
    for (const char* words : {"state", "lock", "unlock"}) EXPECT_EQ(run_tool({"--socket", socket_path, words}).exit_code, 0);
    struct stat after{};
    ASSERT_EQ(::stat(clock_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Setting and speeding it up: the new line reads the clock as it now runs.
    EXPECT_EQ(run_tool({"--socket", socket_path, "wall", "2031-01-06T12:00:00Z"}).exit_code, 0);
    EXPECT_EQ(run_tool({"--socket", socket_path, "rate", "60"}).exit_code, 0);
    EXPECT_EQ(run_tool({"--socket", socket_path, "zone", "Asia/Tokyo"}).exit_code, 0);
    written = line();
    ASSERT_TRUE(written);
    const Instant utc = *parse_rfc3339(written->find("utc")->text);
    const Instant host = *parse_rfc3339(written->find("host")->text);
    EXPECT_EQ(written->find("rate")->floating, 60.0);
    EXPECT_EQ(written->find("zone")->text, "Asia/Tokyo");
    // The simulated clock follows the line: the host's time since, sixty times as fast.
    const auto host_now = [] { return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now()); };
    const auto host_before = host_now();
    const Instant now = desktop.clocks().utc;
    const auto host_after = host_now();
    EXPECT_GE(now, utc + 60 * (host_before - host) - std::chrono::microseconds(1));
    EXPECT_LE(now, utc + 60 * (host_after - host) + std::chrono::microseconds(1));
    EXPECT_GE(utc, *parse_rfc3339("2031-01-06T12:00:00Z"));
}

TEST(DefaultControlSocket, OpensOnlyWhenTheVariableNamesAPath) {
    Desktop desktop;
    test::TempDir dir;
    const std::string path = (dir.path() / "default.sock").string();
    ::unsetenv(kControlSocketVariable);
    detail::start_default_control_server(desktop.session());
    EXPECT_FALSE(std::filesystem::exists(path));

    ::setenv(kControlSocketVariable, path.c_str(), 1);
    detail::start_default_control_server(desktop.session());
    ::unsetenv(kControlSocketVariable);
    EXPECT_EQ(run_tool({"--socket", path, "lock"}).exit_code, 0);
    EXPECT_TRUE(desktop.state().locked);
}

TEST(LocalRunSocket, TheToolFindsTheRunsSocketWithoutBeingTold) {
    Desktop desktop;
    test::TempDir dir;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = saved ? saved : "";
    ::unsetenv(kControlSocketVariable);
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    {
        auto server = ControlServer::start(desktop, (dir.path() / kLocalRunSocketName).string());
        ASSERT_TRUE(server) << server.error();
        EXPECT_EQ(run_tool({"lock"}).exit_code, 0);
        EXPECT_TRUE(desktop.state().locked);
    }
    // Gone with the run: no answer from a socket that is not there.
    EXPECT_NE(run_tool({"unlock"}).exit_code, 0);
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace dw::sim
