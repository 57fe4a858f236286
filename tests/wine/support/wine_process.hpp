// A Windows program run under Wine (scripts/wine-run.sh) as a child process: its standard
// output and error as lines, waits for a line, Ctrl-C (SIGINT, which Wine turns into the
// console's control event) and the wait for its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"

namespace dw::test {

// How a Wine program names a host path: "Z:" and the absolute path with backslashes.
std::string wine_path(const std::filesystem::path& host_path);

class WineProcess {
public:
    WineProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment);
    ~WineProcess();
    WineProcess(const WineProcess&) = delete;
    WineProcess& operator=(const WineProcess&) = delete;

    // The first line (from `from` on) that holds `text`, or nothing after `timeout` or
    // once the program has ended without one.
    std::optional<std::string> wait_for_line(const std::string& text, std::chrono::milliseconds timeout,
                                             std::size_t from = 0);
    std::vector<std::string> lines() const;

    // Waits for the program to end by itself: its exit status, or nothing after `timeout`.
    std::optional<int> wait_for_end(std::chrono::milliseconds timeout);

    // Ctrl-C, then waits for the end; a program still running after `timeout` is killed.
    // The exit status (as waitpid gives it), or nothing when it had to be killed.
    std::optional<int> interrupt_and_wait(std::chrono::milliseconds timeout);

private:
    void read_output(UniqueFd fd);

    pid_t pid_ = -1;
    UniqueFd stop_fd_;  // readable once the reader is to stop
    std::thread reader_;
    std::thread waiter_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::optional<int> exit_status_;  // once the program has ended
    bool killed_ = false;
};

}  // namespace dw::test
