#include "gtk/stop_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/unique_fd.hpp"

namespace dw::gtk {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<bool> ending{false};
std::atomic<int> ending_code{0};
// The pipe the handler wakes the main loop through. The handler reads the write end's
// number from `wake_fd`, -1 without one.
UniqueFd read_end;
UniqueFd write_end;
std::atomic<int> wake_fd{-1};
struct sigaction previous[2];

void on_signal(int) {
    const int saved = errno;
    ending = true;
    if (const int fd = wake_fd.load(); fd >= 0) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

void mark_program_ending(int code) {
    ending_code = code;
    ending = true;
}
bool program_ending() { return ending; }
int program_ending_code() { return ending_code; }

void take_pending_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kSignals) sigaddset(&stops, signal);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    // Unblocking delivers one that waits for the process here, before the call returns.
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "stop signals: no pipe: %s\n", std::strerror(errno));
        return;
    }
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    wake_fd = write_end.get();
    source_ = g_unix_fd_add(read_end.get(), G_IO_IN, readable, this);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t unblock;
    sigemptyset(&unblock);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &previous[i]);
        sigaddset(&unblock, kSignals[i]);
    }
    // A mask inherited from the parent would hold them back too.
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

StopSignals::~StopSignals() {
    if (!read_end) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    if (source_) g_source_remove(source_);
    wake_fd = -1;
    write_end.reset();
    read_end.reset();
}

gboolean StopSignals::readable(gint fd, GIOCondition, gpointer data) {
    char bytes[16];
    bool received = false;
    while (::read(fd, bytes, sizeof bytes) > 0) received = true;
    if (received) static_cast<StopSignals*>(data)->stop_();
    return G_SOURCE_CONTINUE;
}

}  // namespace dw::gtk
