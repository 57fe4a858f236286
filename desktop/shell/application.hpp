// The program as the commands and the setup hook see it: the platform shell, the async
// runtime, the tray positioner and the state the setup hook registers. Made once by the
// program's entry (or a test) and kept until the process ends.
#pragma once

#include <memory>

#include "desktop/shell/runtime.hpp"
#include "desktop/shell/shell.hpp"
#include "desktop/shell/tray_positioner.hpp"

namespace dw {

struct ApplicationOptions {
    RuntimeOptions runtime;
};

class Application {
public:
    explicit Application(std::shared_ptr<Shell> shell, ApplicationOptions options = {});
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Shell& shell() const { return *shell_; }
    const std::shared_ptr<Shell>& shell_handle() const { return shell_; }
    Runtime& runtime() { return runtime_; }
    TrayPositioner& positioner() { return positioner_; }
    const ApplicationOptions& options() const { return options_; }

private:
    std::shared_ptr<Shell> shell_;
    ApplicationOptions options_;
    TrayPositioner positioner_;
    // Last: its workers run command bodies that use everything above.
    Runtime runtime_;
};

}  // namespace dw
