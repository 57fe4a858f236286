// The control socket of a simulated desktop: a Unix socket, mode 0600, that answers the
// control protocol for the local user only. The process's default session opens one when
// DUSKWATCH_DESKTOP_SOCKET names a path; otherwise nothing listens. It keeps the clock in
// DUSKWATCH_DESKTOP_CLOCK_FILE when that is set.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/expected.hpp"

namespace dw::sim {

class Desktop;

class ControlServer {
public:
    // Listens at `path` on the desktop's session (a stale socket there is replaced; any
    // other file is left alone and is an error). With a clock file, keeps the desktop's
    // clock there (kClockFileVariable).
    static Expected<std::unique_ptr<ControlServer>, std::string> start(const Desktop& desktop, std::string path,
                                                                       std::filesystem::path clock_file = {});
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::string& path() const;

    struct Impl;

private:
    struct StartTag {};

public:
    // For `start` only (the tag cannot be named outside).
    ControlServer(std::unique_ptr<Impl> impl, StartTag);

private:
    std::unique_ptr<Impl> impl_;
};

namespace detail {
class Session;
// Opens the control socket of the process's default session when the variable is set;
// a failure is written to standard error.
void start_default_control_server(const std::shared_ptr<Session>& session);
}  // namespace detail

}  // namespace dw::sim
