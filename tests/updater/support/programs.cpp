#include "tests/updater/support/programs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/unique_fd.hpp"

extern char** environ;

namespace dw::test {

ProgramRun run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    ProgramRun run;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    UniqueFd output(pipe_fds[0]);
    UniqueFd child_end(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child_end.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, child_end.get(), 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    child_end.reset();
    if (rc != 0) {
        run.output = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return run;
    }

    // The output ends when the last process holding the pipe ends.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{output.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    output.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!killed && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (killed) run.output += "\n[killed after the time limit]";
    return run;
}

MinisignKey::MinisignKey() {
    const auto run = run_program({"minisign", "-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s",
                                  (dir_.path() / "key.sec").string()});
    if (run.exit_code != 0) throw std::runtime_error("minisign -G failed (install minisign): " + run.output);
}

std::string MinisignKey::public_key_setting() const {
    const auto run = run_program({"base64", "-w0", (dir_.path() / "key.pub").string()});
    if (run.exit_code != 0) throw std::runtime_error("base64 failed: " + run.output);
    return run.output;
}

std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy) const {
    const auto signature = dir_.path() / "last.minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(),
                                  "-x", signature.string(), "-t", trusted_comment};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    const auto run = run_program(argv);
    if (run.exit_code != 0) throw std::runtime_error("minisign -S failed: " + run.output);
    return read_whole(signature);
}

std::string MinisignKey::sign_bytes(std::string_view bytes, const std::string& trusted_comment, bool legacy) const {
    const auto file = dir_.path() / "to-sign";
    write_whole(file, bytes);
    return sign(file, trusted_comment, legacy);
}

std::string release_comment(std::string_view target, std::string_view arch, std::string_view version) {
    return "timestamp:1735689600\tfile:duskwatch\ttarget:" + std::string(target) + " arch:" + std::string(arch) +
           " version:" + std::string(version);
}

std::string read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_whole(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dw::test
