// The small platform services of the shell: start at login, the default URL handler and
// the process's own life. Each is safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

// The current user's registration of this program to start at login (with the launch
// argument "--autostart").
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Expected<bool, std::string> is_enabled() = 0;
    virtual Expected<void, std::string> enable() = 0;
    virtual Expected<void, std::string> disable() = 0;
};

// Opens an address with the system's default handler (the browser for web links).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual Expected<void, std::string> open_url(std::string_view url) = 0;
};

class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Asks the event loop to end; the process then exits with `code`. Fails when the
    // loop can no longer take the request.
    virtual Expected<void, std::string> request_exit(int code) = 0;
    // Runs the shell's clean-up and ends the process with `code` at once.
    virtual void exit_now(int code) = 0;
    // Starts the executable captured at start with the original arguments, then exits.
    virtual Expected<void, std::string> restart() = 0;
};

}  // namespace dw
