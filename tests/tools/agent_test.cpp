// The headless agent as a user starts it: its default data folder is the desktop
// program's, and it takes the same one-program-per-folder lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json_write.hpp"
#include "core/unique_fd.hpp"
#include "desktop/setup/instance_lock.hpp"
#include "testpeer/peer.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace dw::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 60s;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The agent in a process of its own, with this environment on top of the test's (a value
// of none removes the variable), its output in two files. Stopped with SIGTERM when
// dropped.
class Agent {
public:
    Agent(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
          const std::filesystem::path& logs, const std::string& name)
        : out_(logs / (name + ".out")), err_(logs / (name + ".err")) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [key, value] : env) replaced = replaced || entry.rfind(key + "=", 0) == 0;
            if (!replaced) environment.push_back(entry);
        }
        for (const auto& [key, value] : env)
            if (value) environment.push_back(key + "=" + *value);
        std::vector<std::string> argv{DW_AGENT_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());

        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : environment) e.push_back(s.data());
        e.push_back(nullptr);
        const UniqueFd out(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const UniqueFd err(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a process with threads.
            if (dup2(out.get(), 1) < 0 || dup2(err.get(), 2) < 0) _exit(127);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent() {
        if (!exited_ && pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!wait_exit(10s)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }

    // The exit code, or none when it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    // Whether its standard output holds `text` within the limit, while it runs.
    bool wait_output(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_all(out_).find(text) != std::string::npos) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return read_all(out_).find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void stop() { kill(pid_, SIGTERM); }
    std::string out() const { return read_all(out_); }
    std::string err() const { return read_all(err_); }

private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

class AgentTest : public ::testing::Test {
protected:
    std::unique_ptr<testpeer::Peer> peer = [] {
        auto started = testpeer::Peer::start();
        EXPECT_TRUE(started) << started.error();
        return started ? std::move(*started) : nullptr;
    }();
    TempDir dir;
    std::size_t pairing_starts() const { return peer->requests_to("POST", "/v1/pair/start").size(); }
};

TEST_F(AgentTest, ItsDefaultDataFolderIsTheDesktopPrograms) {
    const auto home = dir.path() / "home";
    const auto xdg = dir.path() / "xdg";
    const struct {
        const char* name;
        std::optional<std::string> xdg_data_home;
        std::filesystem::path folder;
    } cases[] = {
        {"XDG_DATA_HOME set", xdg.string(), xdg / "example.duskwatch"},
        {"XDG_DATA_HOME unset", std::nullopt, home / ".local" / "share" / "example.duskwatch"},
        {"XDG_DATA_HOME not absolute", std::string("xdg"), home / ".local" / "share" / "example.duskwatch"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(c.folder);
        const std::string n = std::to_string(run++);
        Agent first({"--server", peer->base_url()},
                    {{"HOME", home.string()}, {"XDG_DATA_HOME", c.xdg_data_home}, {"DUSKWATCH_DATA_DIR", std::nullopt},
                     {"DUSKWATCH_DESKTOP_SOCKET", std::nullopt}},
                    dir.path(), "first" + n);
        // Unlinked, it starts a pairing and waits for it.
        ASSERT_TRUE(first.wait_output("pair this computer: ")) << first.err();
        EXPECT_TRUE(std::filesystem::exists(c.folder / "duskwatch.lock"));
        // The desktop program's lock on that folder is taken.
        auto lock = lock_single_instance(c.folder);
        EXPECT_TRUE(!lock && std::holds_alternative<AlreadyRunning>(lock.error()));
        first.stop();
        EXPECT_EQ(first.wait_exit(kLimit), 0);
    }
}

TEST_F(AgentTest, ASecondProgramOverTheFolderSaysSoAndExitsZero) {
    const auto folder = dir.path() / "data";
    const std::vector<std::pair<std::string, std::optional<std::string>>> env{{"DUSKWATCH_DATA_DIR", std::nullopt},
                                                                               {"DUSKWATCH_DESKTOP_SOCKET", std::nullopt}};
    const std::vector<std::string> args{"--data-dir", folder.string(), "--server", peer->base_url()};

    // Another agent holds the folder.
    Agent first(args, env, dir.path(), "first");
    ASSERT_TRUE(first.wait_output("pair this computer: ")) << first.err();
    Agent second(args, env, dir.path(), "second");
    EXPECT_EQ(second.wait_exit(kLimit), 0);
    EXPECT_EQ(second.err(), "Duskwatch is already running\n");
    EXPECT_EQ(second.out(), "");
    EXPECT_EQ(pairing_starts(), 1u);
    first.stop();
    EXPECT_EQ(first.wait_exit(kLimit), 0);

    // The desktop program holds it (its entry takes this lock).
    {
        auto held = lock_single_instance(folder);
        ASSERT_TRUE(held);
        Agent third(args, env, dir.path(), "third");
        EXPECT_EQ(third.wait_exit(kLimit), 0);
        EXPECT_EQ(third.err(), "Duskwatch is already running\n");
        EXPECT_EQ(pairing_starts(), 1u);
    }
    // Once it has gone, the agent runs.
    Agent fourth(args, env, dir.path(), "fourth");
    EXPECT_TRUE(fourth.wait_output("pair this computer: ")) << fourth.err();
    EXPECT_EQ(pairing_starts(), 2u);
}

TEST_F(AgentTest, AFolderItMayNotUseEndsItWithTheReasonBeforeAnythingWatchesOrPairs) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> env{{"DUSKWATCH_DATA_DIR", std::nullopt},
                                                                               {"DUSKWATCH_DESKTOP_SOCKET", std::nullopt}};
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        bool needs_root;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;  // the line's ending
    } cases[] = {
        {"a lock that cannot be taken", false,
         [](const auto& d) { std::filesystem::create_directories(d / "duskwatch.lock"); },
         "Failed to lock the data folder: Is a directory\n"},
        // As after a run with sudo.
        {"the lock file another user's, mode 000", true,
         [](const auto& d) {
             { std::ofstream(d / "duskwatch.lock") << ""; }
             ASSERT_EQ(::chown((d / "duskwatch.lock").c_str(), 65534, 65534), 0);
             std::filesystem::permissions(d / "duskwatch.lock", std::filesystem::perms::none);
         },
         "duskwatch.lock in the data folder belongs to another user\n"},
        {"a folder others can write", false,
         [](const auto& d) { std::filesystem::permissions(d, std::filesystem::perms(0777)); },
         " can be changed by other users (mode 0777)\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) continue;  // giving a file to another user takes root
        const auto folder = dir.path() / ("data" + std::to_string(n));
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0700));
        c.make(folder);
        Agent agent({"--data-dir", folder.string(), "--server", peer->base_url()}, env, dir.path(),
                    "refused" + std::to_string(n++));
        EXPECT_EQ(agent.wait_exit(kLimit), 1);
        const std::string err = agent.err();
        EXPECT_TRUE(err.ends_with(c.reason)) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(agent.out(), "");
        EXPECT_EQ(pairing_starts(), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder / "config.json"));
    }
}

// The pairing address is the server's: the agent prints only a web page of it, as one inert
// line, never an escape sequence for the terminal.
TEST_F(AgentTest, ThePairingAddressIsCheckedAndPrintedInert) {
    const std::string local = "http://127.0.0.1:1/pair/abc";
    const struct {
        const char* name;
        std::string pair_url;
        std::optional<std::string> printed;  // none: refused, the agent exits 1
    } cases[] = {
        {"a local page", local, "pair this computer: " + local + "\n"},
        {"an escape sequence inside", "https://x.example/\x1b]0;owned\x07\x1b[2J",
         std::nullopt},
        {"not a web page", "javascript:alert(1)", std::nullopt},
        {"a line break", "https://x.example/a\r\nfake: line", std::nullopt},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Ordered reply = json::Ordered::object();
        reply["code"] = "abc";
        reply["poll_token"] = "poll";
        reply["pair_url"] = c.pair_url;
        reply["expires_at"] = "2030-01-01T00:00:00Z";
        reply["poll_interval_secs"] = 1;
        testpeer::Fault start;
        start.method = "POST";
        start.path = "/v1/pair/start";
        start.status = 200;
        start.body = json::dump_compact(reply);
        peer->script_fault(start);
        const std::string n = std::to_string(run++);
        Agent agent({"--data-dir", (dir.path() / ("data" + n)).string(), "--server", peer->base_url()},
                    {{"DUSKWATCH_DATA_DIR", std::nullopt}, {"DUSKWATCH_DESKTOP_SOCKET", std::nullopt}}, dir.path(),
                    "agent" + n);
        if (c.printed) {
            ASSERT_TRUE(agent.wait_output(*c.printed)) << agent.err();
            agent.stop();
            EXPECT_EQ(agent.wait_exit(kLimit), 0);
        } else {
            EXPECT_EQ(agent.wait_exit(kLimit), 1);
            EXPECT_EQ(agent.out(), "");
            EXPECT_NE(agent.err().find("pairing: the server's pairing address is not allowed: "), std::string::npos);
        }
        for (const std::string& text : {agent.out(), agent.err()})
            for (char ch : text) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << text;
    }
}

// A credentials.json that cannot be read is said to be so, not taken silently for no link.
TEST_F(AgentTest, AnUnreadableLinkIsToldBeforeAPairing) {
    const auto folder = dir.path() / "data";
    std::filesystem::create_directories(folder);
    {
        std::ofstream(folder / "credentials.json") << "{broken";
    }
    Agent agent({"--data-dir", folder.string(), "--server", peer->base_url()},
                {{"DUSKWATCH_DATA_DIR", std::nullopt}, {"DUSKWATCH_DESKTOP_SOCKET", std::nullopt}}, dir.path(), "agent");
    ASSERT_TRUE(agent.wait_output("pair this computer: ")) << agent.err();
    EXPECT_NE(agent.err().find("credentials.json could not be read ("), std::string::npos) << agent.err();
    EXPECT_NE(agent.err().find("); a new pairing keeps it aside\n"), std::string::npos) << agent.err();
    agent.stop();
    EXPECT_EQ(agent.wait_exit(kLimit), 0);
}

}  // namespace
}  // namespace dw::test
