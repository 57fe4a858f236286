// The control tool's side of the protocol: command-line words to a request, and one
// request-reply exchange over the socket.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "core/expected.hpp"

namespace dw::desktopctl {

// The request line for a command and its arguments, or a usage error text.
Expected<std::string, std::string> build_request(std::span<const std::string> words);

// Sends the line and returns the reply line; an error text when the program cannot be
// reached or does not answer in time.
Expected<std::string, std::string> exchange(const std::string& socket_path, const std::string& line,
                                            std::chrono::milliseconds timeout);

}  // namespace dw::desktopctl
