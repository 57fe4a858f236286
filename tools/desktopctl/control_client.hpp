// The control tool's side of the protocol: command-line words to a request, and one
// request-reply exchange over the socket.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/expected.hpp"

namespace dw::desktopctl {

// The request line for a command and its arguments, or a usage error text.
Expected<std::string, std::string> build_request(std::span<const std::string> words);

// Where a local run's socket is, in the order looked at: $XDG_RUNTIME_DIR (when set),
// then the run's state folder beside the build folder this tool was built in
// (build/run/tools/desktopctl/duskwatch-desktop -> build/run-state).
std::vector<std::filesystem::path> local_run_sockets(const char* xdg_runtime_dir, const std::filesystem::path& executable);

// Why an exchange failed: the text, and whether no program listens at the socket path (a
// socket file an earlier run left behind refuses the connection; or there is none).
struct ExchangeError {
    std::string text;
    bool nobody_listens = false;
};

// Sends the line and returns the reply line; an error when the program cannot be reached
// or does not answer in time.
Expected<std::string, ExchangeError> exchange_line(const std::string& socket_path, const std::string& line,
                                                   std::chrono::milliseconds timeout);

// The same with the error's text alone.
Expected<std::string, std::string> exchange(const std::string& socket_path, const std::string& line,
                                            std::chrono::milliseconds timeout);

}  // namespace dw::desktopctl
