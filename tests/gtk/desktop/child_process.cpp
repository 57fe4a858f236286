#include "tests/gtk/desktop/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "core/unique_fd.hpp"

namespace dw::test {
namespace {

int status_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildOptions options) {
    std::vector<char*> argv;
    for (auto& arg : options.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. The child ends with the test
        // even when the test dies without cleaning up.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (options.output) {
            const int fd = ::open(options.output->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
        }
        for (int fd : options.keep_fds) ::fcntl(fd, F_SETFD, 0);
        if (options.sigint_ignored) ::signal(SIGINT, SIG_IGN);
        if (options.own_process_group) ::setpgid(0, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)) {}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    if (status_ || pid_ < 0) return status_;
    // Waited on through a process descriptor: woken when the child ends, no polling.
    if (const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0))); pidfd) {
        pollfd p{pidfd.get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(limit.count()));
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status_code(status);
    return status_;
}

bool ChildProcess::running() { return pid_ >= 0 && !wait_exit(std::chrono::milliseconds(0)); }

void ChildProcess::stop() {
    if (pid_ < 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status_code(status);
    }
}

}  // namespace dw::test
