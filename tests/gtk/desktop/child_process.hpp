// A program the tests start and always end: stopped (SIGTERM, then SIGKILL) when the
// handle goes, unless it ended before.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dw::test {

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    // File descriptors the child keeps beyond 0, 1 and 2 (under the same numbers).
    std::vector<int> keep_fds;
    // Standard output and error of the child go to this file (appended) when set.
    std::optional<std::filesystem::path> output;
    // Started as a shell starts a program in the background: SIGINT ignored.
    bool sigint_ignored = false;
    // The leader of a process group of its own, as a terminal's foreground job is.
    bool own_process_group = false;
};

class ChildProcess {
public:
    explicit ChildProcess(ChildOptions options);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The exit status once the child ended within `limit` (a signal shows as 128 + n).
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    bool running();
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace dw::test
