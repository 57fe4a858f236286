// The process's own life. Exit ends the main loop and then the process with the code it
// was given, without running static destructors: detached threads (the driver, a pairing
// poll) may still be running and use them. Restart replaces the process with the
// executable captured at start, with the original arguments; the replaced process's
// descriptors close on the way, the lock on the data folder with them, so the new one
// starts as the only program on the folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/shell/main_thread.hpp"
#include "desktop/shell/services.hpp"

namespace dw::gtk {

struct LaunchCommand {
    std::string executable;              // the file this process runs, as a path
    std::vector<std::string> arguments;  // argv[0] first
};

// The running executable (resolved while it is still the file that was started) and argv.
LaunchCommand capture_launch_command(int argc, char** argv);

// Flushes standard output and error and ends the process at once.
[[noreturn]] void end_process(int code);

class GtkProcessControl final : public ProcessControl {
public:
    // `end_loop` runs on the main thread and makes the main loop return with `code`.
    GtkProcessControl(MainThread& main, LaunchCommand launch, std::function<void(int code)> end_loop);

    Expected<void, std::string> request_exit(int code) override;
    void exit_now(int code) override;
    Expected<void, std::string> restart() override;

    const LaunchCommand& launch() const { return launch_; }

private:
    MainThread& main_;
    LaunchCommand launch_;
    std::function<void(int)> end_loop_;
};

}  // namespace dw::gtk
