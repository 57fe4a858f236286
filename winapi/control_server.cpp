// The control socket's listener thread: one connection at a time, one request each.
#include "winapi/control_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "winapi/control_protocol.hpp"
#include "winapi/simulator.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"

namespace dw::sim {


namespace {

constexpr int kRequestTimeoutMs = 2000;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads one line (without the newline) within the time limit.
std::optional<std::string> read_line(int fd) {
    std::string line;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kRequestTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        line.append(buffer, static_cast<std::size_t>(n));
        if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
        if (line.size() > kControlRequestLimit) return std::nullopt;
    }
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

}  // namespace

struct ControlServer::Impl {
    std::unique_ptr<Desktop> desktop;
    std::string path;
    std::filesystem::path clock_file;
    std::string clock_written;
    UniqueFd listener;
    UniqueFd wake_read;
    UniqueFd wake_write;
    std::thread thread;

    // Rewrites the clock file when the clock or the zone changed since the last write.
    void keep_clock() {
        if (clock_file.empty()) return;
        std::string line = clock_file_line(*desktop);
        if (line == clock_written) return;
        if (auto written = write_file_atomic(clock_file, line + "\n"); !written) {
            std::fprintf(stderr, "desktop control: cannot write %s: %s\n", clock_file.c_str(), written.error().c_str());
            return;
        }
        clock_written = std::move(line);
    }

    void serve() noexcept {
        try {
            for (;;) {
                pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[1].revents) return;
                if (!(fds[0].revents & POLLIN)) continue;
                UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!connection) continue;
                if (!peer_is_this_user(connection.get())) continue;
                auto line = read_line(connection.get());
                if (!line) continue;
                const std::string reply = handle_control_request(*desktop, *line) + "\n";
                keep_clock();
                write_all(connection.get(), reply);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "desktop control: stopped: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "desktop control: stopped\n");
        }
    }
};

Expected<std::unique_ptr<ControlServer>, std::string> ControlServer::start(const Desktop& desktop, std::string path,
                                                                          std::filesystem::path clock_file) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return unexpected("socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid()) {
            return unexpected(path + " exists and is not a socket of this user");
        }
        ::unlink(path.c_str());
    }

    auto impl = std::make_unique<Impl>();
    impl->desktop = Desktop::view(desktop.session());
    impl->path = path;
    impl->clock_file = std::move(clock_file);
    impl->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!impl->listener) return unexpected(errno_text("socket"));
    if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return unexpected(errno_text("bind"));
    }
    // Only this user may connect (the peer check below holds for the moment before).
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(impl->listener.get(), 8) != 0) {
        auto error = errno_text("listen");
        ::unlink(path.c_str());
        return unexpected(std::move(error));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(path.c_str());
        return unexpected(errno_text("pipe"));
    }
    impl->wake_read = UniqueFd(wake[0]);
    impl->wake_write = UniqueFd(wake[1]);
    impl->keep_clock();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return std::make_unique<ControlServer>(std::move(impl), StartTag{});
}

ControlServer::ControlServer(std::unique_ptr<Impl> impl, StartTag) : impl_(std::move(impl)) {}

ControlServer::~ControlServer() {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wake_write.get(), &stop, 1);
    if (impl_->thread.joinable()) impl_->thread.join();
    ::unlink(impl_->path.c_str());
}

const std::string& ControlServer::path() const { return impl_->path; }

void detail::start_default_control_server(const std::shared_ptr<Session>& session) {
    const char* path = std::getenv(kControlSocketVariable);
    if (!path || !*path) return;
    auto view = Desktop::view(session);
    const char* clock_file = std::getenv(kClockFileVariable);
    auto server = ControlServer::start(*view, path, clock_file ? clock_file : "");
    if (!server) {
        std::fprintf(stderr, "desktop control: cannot listen on %s: %s\n", path, server.error().c_str());
        return;
    }
    // Lives until the process exits.
    static std::unique_ptr<ControlServer> kept;
    kept = std::move(*server);
}

}  // namespace dw::sim
