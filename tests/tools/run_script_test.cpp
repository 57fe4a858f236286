// scripts/run.sh as a user drives it, over this build's programs (--no-build) and the
// headless agent: its options, its stop signals, a link made on another port of its peer
// and the simulated clock from one run to the next.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/time.hpp"
#include "core/unique_fd.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/setup/instance_lock.hpp"
#include "testpeer/peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/desktopctl/control_client.hpp"

#ifndef DW_RUN_SCRIPT
#error "DW_RUN_SCRIPT names scripts/run.sh and DW_BUILD_ROOT the build folder"
#endif

extern char** environ;

namespace dw::test::run_script {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

constexpr auto kRunLimit = 60s;
constexpr const char* kControlKey = "run-script-test-key";

std::string file_text(const std::filesystem::path& path) { return read_file(path).value_or(std::string()); }

// Polls `met` until it holds or the limit passes.
template <class F>
bool holds_within(std::chrono::milliseconds limit, F met) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (met()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A free loopback port below the kernel's range for outgoing connections: a port from that
// range could be taken by another program's connection before the run's peer binds it again.
int unused_loopback_port() {
    int low = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &low) != 1) low = 32768;
        std::fclose(range);
    }
    const int first = 10000, span = std::max(1, low - first);
    const int start = static_cast<int>(::getpid() * 7919 % span);
    for (int i = 0; i < span; ++i) {
        const int port = first + (start + i) % span;
        const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return port;
    }
    return 0;
}

bool listening(int port) {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// One run of the script in a process of its own, as `bash scripts/run.sh ... &` starts it
// from a terminal: stop signals at their defaults, its output in a file.
class ScriptRun {
public:
    ScriptRun(const std::vector<std::string>& args, const Env& env, std::filesystem::path output)
        : output_(std::move(output)) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [key, value] : env) replaced = replaced || entry.rfind(key + "=", 0) == 0;
            if (!replaced) environment.push_back(entry);
        }
        for (const auto& [key, value] : env)
            if (value) environment.push_back(key + "=" + *value);
        std::vector<std::string> argv{"bash", DW_RUN_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : environment) e.push_back(s.data());
        e.push_back(nullptr);
        const UniqueFd out(::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a process with threads.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
            if (dup2(in.get(), 0) < 0 || dup2(out.get(), 1) < 0 || dup2(out.get(), 2) < 0) _exit(127);
            execvpe("bash", a.data(), e.data());
            _exit(127);
        }
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;
    ~ScriptRun() {
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, SIGTERM);
        if (!wait_exit(kRunLimit)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int number) const { ::kill(pid_, number); }
    // The exit code (128 + the signal that ended it), or none while it runs past `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        holds_within(limit, [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_.has_value();
        });
        return status_;
    }
    bool running() {
        int status = 0;
        if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return !status_;
    }
    std::string output() const { return file_text(output_); }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class RunScriptTest : public ::testing::Test {
protected:
    RunScriptTest() {
        // The tokens a test stores and the ones the agent reads are sealed with one key.
        ::setenv("DUSKWATCH_DPAPI_DIR", (dir.path() / "key").c_str(), 1);
    }
    ~RunScriptTest() override { ::unsetenv("DUSKWATCH_DPAPI_DIR"); }

    // A run of this build's agent with the state in the test's folder.
    std::unique_ptr<ScriptRun> run(std::vector<std::string> args, Env extra = {}) {
        Env env{{"BUILD_DIR", DW_BUILD_ROOT},
                {"DUSKWATCH_RUN_DIR", state.string()},
                {"DUSKWATCH_PEER_PORT", std::to_string(port)},
                {"DUSKWATCH_DESKTOP_SOCKET", socket.string()},
                {"DUSKWATCH_TESTPEER_CONTROL_KEY", kControlKey},
                {"DUSKWATCH_DPAPI_DIR", (dir.path() / "key").string()},
                {"DUSKWATCH_DESKTOP_WALL", std::nullopt},
                {"DUSKWATCH_DESKTOP_ZONE", std::nullopt},
                {"DUSKWATCH_DESKTOP_CLOCK_FILE", std::nullopt},
                {"DISPLAY", std::nullopt}};
        for (auto& e : extra) env.push_back(std::move(e));
        return std::make_unique<ScriptRun>(args, env, dir.path() / ("run" + std::to_string(++runs) + ".out"));
    }

    // The simulated desktop's state through the run's control socket, once it answers.
    std::optional<json::Value> desktop(const std::string& request = R"({"command":"state"})") {
        auto reply = desktopctl::exchange(socket.string(), request, 5s);
        if (!reply) return std::nullopt;
        auto parsed = json::parse(*reply);
        if (!parsed || !parsed->find("state")) return std::nullopt;
        return *parsed->find("state");
    }
    bool desktop_answers() { return desktop().has_value(); }

    // Whether a program holds the data folder.
    bool folder_held() {
        auto lock = lock_single_instance(state / "data");
        return !lock;
    }

    // The paths the run's peer was asked for, through its control interface.
    std::vector<std::string> peer_requests() {
        httplib::Client client("127.0.0.1", port);
        auto reply = client.Get("/_peer/requests", {{"X-Peer-Control-Key", kControlKey}});
        std::vector<std::string> paths;
        if (!reply || reply->status != 200) return paths;
        auto list = json::parse(reply->body);
        if (!list || !list->is_array()) return paths;
        for (const auto& r : list->items)
            if (const json::Value* p = r.find("path"); p && p->is_string()) paths.push_back(p->text);
        return paths;
    }

    TempDir dir;
    std::filesystem::path state = dir.path() / "state";
    std::filesystem::path socket = dir.path() / "desktop.sock";
    int port = unused_loopback_port();
    int runs = 0;
};

TEST_F(RunScriptTest, HelpPrintsWhatItTakesAndStartsNothing) {
    for (const auto& args : {std::vector<std::string>{"--help"}, {"--headless", "--help"}, {"--events", "-h"}}) {
        SCOPED_TRACE(args.back());
        auto script = run(args, {{"BUILD_DIR", (dir.path() / "no-build").string()}});
        EXPECT_EQ(script->wait_exit(kRunLimit), 0);
        const std::string said = script->output();
        EXPECT_EQ(said.rfind("usage: scripts/run.sh [--headless] [--no-build] [--help] [program arguments]\n", 0), 0u)
            << said;
        for (const char* named : {"DUSKWATCH_PEER_PORT", "DUSKWATCH_DESKTOP_WALL", "--events"})
            EXPECT_NE(said.find(named), std::string::npos) << named;
        EXPECT_FALSE(std::filesystem::exists(state));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-build"));
    }
}

TEST_F(RunScriptTest, EachStopSignalStopsTheAgentAndThePeerBeforeTheScriptEnds) {
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(stop));
        // Options in any order: the script's own around one for the agent.
        auto script = run({"--no-build", "--events", "--headless"});
        ASSERT_TRUE(holds_within(kRunLimit, [&] {
            return script->output().find("pair this computer: ") != std::string::npos || !script->running();
        })) << script->output();
        ASSERT_TRUE(script->running()) << script->output();
        EXPECT_TRUE(folder_held());
        EXPECT_TRUE(listening(port));

        script->signal(stop);
        EXPECT_EQ(script->wait_exit(kRunLimit), 128 + stop) << script->output();
        EXPECT_FALSE(folder_held()) << "the agent still runs";
        EXPECT_FALSE(listening(port)) << "the peer still runs";
    }
}

TEST_F(RunScriptTest, ALinkToItsPeerOnAnotherPortMovesToThisRunsPort) {
    // Paired while the run's peer listened on another port: the same database.
    std::filesystem::create_directories(state / "data");
    std::string old_url;
    testpeer::LinkedAccount linked;
    {
        testpeer::PeerOptions options;
        options.database = (state / "peer.db").string();
        auto earlier = testpeer::Peer::start(options);
        ASSERT_TRUE(earlier) << earlier.error();
        old_url = (*earlier)->base_url();
        auto account = (*earlier)->create_linked_account();
        ASSERT_TRUE(account) << account.error();
        linked = *account;
    }
    const auto credentials = state / "data" / CREDENTIALS_FILE;
    auto store = [&](const std::string& url) {
        StoredAllCreds all{SessionCreds{linked.session.session_jwt, linked.session.refresh_token, url, std::nullopt,
                                        false, 0, std::nullopt},
                           StoredCredentials{linked.device.device_id, linked.device.device_token, url}};
        ASSERT_TRUE(save_all_creds(credentials, all));
        Config config = config_default();
        config.server_url = url;
        ASSERT_TRUE(write_file_atomic(state / "data" / CONFIG_FILE_NAME, serialize_config(config)));
    };
    store(old_url);

    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    {
        auto script = run({"--headless", "--no-build"});
        // The agent's driver talks to this run's peer with the stored device.
        ASSERT_TRUE(holds_within(kRunLimit, [&] {
            for (const auto& path : peer_requests())
                if (path.rfind("/v1/devices/", 0) == 0 || path.rfind("/v1/me", 0) == 0) return true;
            return !script->running();
        })) << script->output();
        EXPECT_TRUE(script->running()) << script->output();
        EXPECT_NE(script->output().find("run: credentials.json now names this run's peer at " + url + "\n"),
                  std::string::npos)
            << script->output();
        script->signal(SIGTERM);
        EXPECT_EQ(script->wait_exit(kRunLimit), 128 + SIGTERM);
    }
    auto moved = load_all_creds(credentials);
    ASSERT_TRUE(moved && moved->device && moved->session);
    EXPECT_EQ(moved->device->base_url, url);
    EXPECT_EQ(moved->session->base_url, url);
    EXPECT_EQ(moved->device->device_token, linked.device.device_token);
    auto config = parse_config(file_text(state / "data" / CONFIG_FILE_NAME));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->server_url, url);

    // A link to any other server is left as it is, and the run says what to do.
    store("https://duskwatch.example");
    std::filesystem::remove(state / "peer.log");
    const std::string before = file_text(credentials);
    auto script = run({"--no-build", "--headless"});
    EXPECT_EQ(script->wait_exit(kRunLimit), 1);
    const std::string said = script->output();
    EXPECT_NE(said.find("names the server https://duskwatch.example, not this run's peer at " + url), std::string::npos)
        << said;
    EXPECT_NE(said.find("sign out in the popover first"), std::string::npos) << said;
    EXPECT_EQ(file_text(credentials), before);
    EXPECT_FALSE(std::filesystem::exists(state / "peer.log"));
}

Instant utc_of(const json::Value& state) { return *parse_rfc3339(state.find("utc")->text); }

TEST_F(RunScriptTest, TheSimulatedClockGoesOnFromWhereTheLastRunLeftIt) {
    const auto elapsed = [](std::chrono::steady_clock::duration d) { return std::chrono::duration_cast<Nanos>(d); };
    // The host's clock against the steady one, times a thousand, and the readings' rounding.
    constexpr auto kSlack = 2s;
    // A run that set the clock and ran it a thousand times as fast.
    Instant left;
    std::chrono::steady_clock::time_point before_read, first_ended;
    {
        auto script = run({"--no-build", "--headless"});
        ASSERT_TRUE(holds_within(kRunLimit, [&] { return desktop_answers() || !script->running(); })) << script->output();
        ASSERT_TRUE(desktop(R"({"command":"wall","time":"2031-01-06T12:00:00Z"})"));
        ASSERT_TRUE(desktop(R"({"command":"zone","zone":"Asia/Tokyo"})"));
        ASSERT_TRUE(desktop(R"({"command":"rate","rate":1000})"));
        before_read = std::chrono::steady_clock::now();
        auto st = desktop();
        ASSERT_TRUE(st);
        left = utc_of(*st);
        script->signal(SIGTERM);
        EXPECT_EQ(script->wait_exit(kRunLimit), 128 + SIGTERM);
        first_ended = std::chrono::steady_clock::now();
    }

    // The next run goes on from where the clock stopped, at the host's pace: it stood still
    // between the runs.
    {
        auto script = run({"--no-build", "--headless"});
        ASSERT_TRUE(holds_within(kRunLimit, [&] { return desktop_answers() || !script->running(); })) << script->output();
        auto st = desktop();
        ASSERT_TRUE(st) << script->output();
        const auto now = std::chrono::steady_clock::now();
        const Instant utc = utc_of(*st);
        EXPECT_GE(utc, left);
        EXPECT_LE(utc, left + 1000 * elapsed(first_ended - before_read) + elapsed(now - first_ended) + kSlack)
            << format_rfc3339_z(utc) << " after " << format_rfc3339_z(left);
        EXPECT_EQ(st->find("zone")->text, "Asia/Tokyo");
        EXPECT_EQ(st->find("rate")->floating, 1.0);
        EXPECT_NE(script->output().find("simulated clock: goes on from 2031-01-0"), std::string::npos)
            << script->output();
        script->signal(SIGINT);
        EXPECT_EQ(script->wait_exit(kRunLimit), 128 + SIGINT);
    }

    // A start time given for the run holds over the kept one.
    const auto started = std::chrono::steady_clock::now();
    auto script = run({"--headless", "--no-build"}, {{"DUSKWATCH_DESKTOP_WALL", "2032-02-02T00:00:00Z"}});
    ASSERT_TRUE(holds_within(kRunLimit, [&] { return desktop_answers() || !script->running(); })) << script->output();
    auto st = desktop();
    ASSERT_TRUE(st);
    const Instant given = *parse_rfc3339("2032-02-02T00:00:00Z");
    EXPECT_GE(utc_of(*st), given);
    EXPECT_LE(utc_of(*st), given + elapsed(std::chrono::steady_clock::now() - started) + kSlack);
}

}  // namespace dw::test::run_script
