// Request building and the socket exchange of the control tool.
#include "tools/desktopctl/control_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json_write.hpp"
#include "core/time.hpp"
#include "core/unique_fd.hpp"
#include "winapi/control_protocol.hpp"

namespace dw::desktopctl {
namespace {

Expected<double, std::string> number(const std::string& word, std::string_view what) {
    double value = 0;
    const char* end = word.data() + word.size();
    auto [p, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || p != end || !std::isfinite(value)) {
        return unexpected(std::string(what) + " must be a number, not \"" + word + "\"");
    }
    return value;
}

std::string usage_error(std::string_view command, std::string_view arguments) {
    return "usage: " + std::string(command) + (arguments.empty() ? "" : " ") + std::string(arguments);
}

}  // namespace

Expected<std::string, std::string> build_request(std::span<const std::string> words) {
    if (words.empty()) return unexpected(std::string("no command given"));
    const std::string& command = words[0];
    const auto args = words.subspan(1);
    json::Ordered request = json::Ordered::object();
    request["command"] = command;

    auto expect_count = [&](std::size_t n, std::string_view arguments) -> Expected<void, std::string> {
        if (args.size() != n) return unexpected(usage_error(command, arguments));
        return {};
    };
    auto seconds = [&](std::string_view key) -> Expected<void, std::string> {
        if (auto ok = expect_count(1, "SECONDS"); !ok) return ok;
        auto value = number(args[0], "SECONDS");
        if (!value) return unexpected(value.error());
        if (*value < 0) return unexpected(std::string("SECONDS must not be negative"));
        request[std::string(key)] = *value;
        return {};
    };

    Expected<void, std::string> ok;
    if (command == "front") {
        if (args.empty() || args.size() > 2) return unexpected(usage_error(command, "IMAGE_PATH [DESCRIPTION]"));
        request["image"] = args[0];
        if (args.size() == 2) request["description"] = args[1];
    } else if (command == "lock" || command == "unlock" || command == "suspend" || command == "resume" ||
               command == "state") {
        ok = expect_count(0, "");
    } else if (command == "end-session") {
        for (const std::string& a : args) {
            if (a == "--logoff") {
                request["logoff"] = true;
            } else if (a == "--cancel") {
                request["cancel"] = true;
            } else {
                return unexpected(usage_error(command, "[--logoff] [--cancel]"));
            }
        }
    } else if (command == "idle" || command == "advance" || command == "sleep") {
        ok = seconds("seconds");
    } else if (command == "wall") {
        ok = expect_count(1, "RFC3339_TIME");
        if (ok) {
            if (auto t = parse_rfc3339(args[0]); !t) return unexpected("TIME: " + t.error());
            request["time"] = args[0];
        }
    } else if (command == "rate") {
        ok = expect_count(1, "FACTOR");
        if (ok) {
            auto value = number(args[0], "FACTOR");
            if (!value) return unexpected(value.error());
            if (*value <= 0) return unexpected(std::string("FACTOR must be above 0"));
            request["rate"] = *value;
        }
    } else if (command == "zone") {
        ok = expect_count(1, "IANA_ZONE");
        if (ok) request["zone"] = args[0];
    } else if (command == "app-path") {
        if (args.size() < 2 || args.size() > 3 || (args[0] != "machine" && args[0] != "user"))
            return unexpected(usage_error(command, "machine|user EXE [PATH]"));
        request["root"] = args[0];
        request["exe"] = args[1];
        if (args.size() == 3) request["path"] = args[2];
    } else {
        return unexpected("unknown command: " + command);
    }
    if (!ok) return unexpected(ok.error());
    return json::dump_compact(request);
}

Expected<std::string, std::string> exchange(const std::string& socket_path, const std::string& line,
                                            std::chrono::milliseconds timeout) {
    auto reply = exchange_line(socket_path, line, timeout);
    if (!reply) return unexpected(std::move(reply).error().text);
    return std::move(*reply);
}

Expected<std::string, ExchangeError> exchange_line(const std::string& socket_path, const std::string& line,
                                                   std::chrono::milliseconds timeout) {
    const auto failed = [](std::string text) { return unexpected(ExchangeError{std::move(text)}); };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) {
        return failed("socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes");
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) return failed(std::string("socket: ") + std::strerror(errno));
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ExchangeError refused{"cannot connect to " + socket_path + ": " + std::strerror(error)};
        refused.nobody_listens = error == ECONNREFUSED || error == ENOENT;
        return unexpected(std::move(refused));
    }
    const std::string request = line + "\n";
    std::string_view rest = request;
    while (!rest.empty()) {
        const ssize_t n = ::send(s.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(std::string("send: ") + std::strerror(errno));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string reply;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return failed("the program did not answer in time");
        pollfd p{s.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return failed("the program did not answer in time");
        if (ready < 0) return failed(std::string("poll: ") + std::strerror(errno));
        const ssize_t n = ::read(s.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed("the program closed the connection without an answer");
        reply.append(buffer, static_cast<std::size_t>(n));
        if (auto nl = reply.find('\n'); nl != std::string::npos) return reply.substr(0, nl);
        if (reply.size() > 1024 * 1024) return failed("the answer is too long");
    }
}

std::vector<std::filesystem::path> local_run_sockets(const char* xdg_runtime_dir, const std::filesystem::path& executable) {
    std::vector<std::filesystem::path> paths;
    if (xdg_runtime_dir && *xdg_runtime_dir) paths.push_back(std::filesystem::path(xdg_runtime_dir) / sim::kLocalRunSocketName);
    // tools/desktopctl/ in the build folder, whose parent holds run-state/.
    const auto build = executable.parent_path().parent_path().parent_path();
    if (!build.empty() && build.has_parent_path())
        paths.push_back(build.parent_path() / "run-state" / sim::kLocalRunSocketName);
    return paths;
}

}  // namespace dw::desktopctl
