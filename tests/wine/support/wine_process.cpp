#include "tests/wine/support/wine_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace dw::test {

std::string wine_path(const std::filesystem::path& host_path) {
    std::string out = "Z:" + std::filesystem::absolute(host_path).string();
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

WineProcess::WineProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    UniqueFd output(pipe_fds[0]);
    UniqueFd child_end(pipe_fds[1]);
    stop_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!stop_fd_) throw std::runtime_error("eventfd");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child_end.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output.get());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> args{DW_WINE_RUN, program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> env_entries;
    for (const auto& [name, value] : merged) env_entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int spawned = posix_spawn(&pid_, DW_WINE_RUN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    child_end.reset();
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program.string());
    }
    reader_ = std::thread([this, fd = std::move(output)]() mutable { read_output(std::move(fd)); });
    // Processes the program leaves behind (Wine's server) may hold its output open, so its
    // end is told by waitpid rather than by the output closing.
    waiter_ = std::thread([this] {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::lock_guard lock(mutex_);
        exit_status_ = status;
        changed_.notify_all();
    });
}

WineProcess::~WineProcess() {
    interrupt_and_wait(std::chrono::seconds(20));
    waiter_.join();
    // Wine's server may hold the output open long after the program: the reader is told
    // to stop rather than left reading into this object once it is gone.
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_.get(), &one, sizeof one);
    reader_.join();
}

void WineProcess::read_output(UniqueFd fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, newline + 1);
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
            changed_.notify_all();
        }
    }
    fd.reset();
    std::lock_guard lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    changed_.notify_all();
}

std::optional<std::string> WineProcess::wait_for_line(const std::string& text, std::chrono::milliseconds timeout,
                                                      std::size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                found = lines_[i];
                return true;
            }
        }
        return exit_status_.has_value();
    });
    return found;
}

std::vector<std::string> WineProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::optional<int> WineProcess::wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return exit_status_.has_value(); });
    return exit_status_;
}

std::optional<int> WineProcess::interrupt_and_wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!exit_status_) {
        ::kill(pid_, SIGINT);
        if (!changed_.wait_for(lock, timeout, [&] { return exit_status_.has_value(); })) {
            ::kill(pid_, SIGKILL);
            killed_ = true;
            changed_.wait(lock, [&] { return exit_status_.has_value(); });
        }
    }
    if (killed_) return std::nullopt;
    return exit_status_;
}

}  // namespace dw::test
