// The desktop control tool as a user meets it after a run: a socket file the run left
// behind answers no one, and the tool says to start the run instead of "Connection refused".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/control_protocol.hpp"

extern char** environ;

namespace dw::test {
namespace {

struct ControlToolRun {
    int exit_code = -1;
    std::string err;
};

// Runs duskwatch-desktop with these arguments, XDG_RUNTIME_DIR set to `runtime_dir` and no
// socket variable; its standard error goes to a file in that folder.
ControlToolRun run_control_tool(const std::vector<std::string>& args, const std::filesystem::path& runtime_dir) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind(std::string(sim::kControlSocketVariable) + "=", 0) == 0)
            continue;
        environment.push_back(entry);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
    std::vector<std::string> words{DW_DESKTOPCTL_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto err_path = runtime_dir / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ControlToolRun run;
    if (rc != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// A socket file as a run that ended without removing it leaves it: bound, then closed.
void leave_socket_behind(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(s.get(), 0);
    ASSERT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_TRUE(std::filesystem::exists(path));
}

TEST(DesktopControlTool, ASocketLeftBehindByARunGetsTheRunHint) {
    TempDir dir;
    const auto socket_path = dir.path() / sim::kLocalRunSocketName;
    leave_socket_behind(socket_path);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"found by itself", {"rate", "60"}},
        {"given", {"--socket", socket_path.string(), "state"}},
    };
    for (const auto& [name, args] : cases) {
        const ControlToolRun run = run_control_tool(args, dir.path());
        EXPECT_EQ(run.exit_code, 3) << name << ": " << run.err;
        EXPECT_NE(run.err.find("nothing listens at " + socket_path.string() + ": is scripts/run.sh running?"),
                  std::string::npos)
            << name << ": " << run.err;
        EXPECT_EQ(run.err.find("Connection refused"), std::string::npos) << name << ": " << run.err;
    }
}

}  // namespace
}  // namespace dw::test
