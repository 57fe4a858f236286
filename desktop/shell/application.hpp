// The program as the commands and the setup hook see it: the platform shell, the async
// runtime, the tray positioner, the monitor thread and the state the setup hook
// registers. Made once by the program's entry (or a test) and kept until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_requester.hpp"
#include "desktop/driver/shutdown.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/pairing_clock.hpp"
#include "desktop/setup/driver_body.hpp"
#include "desktop/setup/driver_setup.hpp"
#include "desktop/setup/start_config.hpp"
#include "desktop/shell/reports_prefetch.hpp"
#include "desktop/shell/runtime.hpp"
#include "desktop/shell/shell.hpp"
#include "desktop/shell/tray_positioner.hpp"
#include "windows/idle.hpp"
#include "windows/monitor.hpp"

namespace dw {

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// What the program uses as it is; tests put in short waits, a stepped driver and clocks
// of their own.
struct ApplicationOptions {
    RuntimeOptions runtime;
    DriverBody driver_body = program_driver_body();
    IdleSource idle_source = make_idle_source();
    // How long a command waits for the driver's answer after sending its request.
    std::chrono::milliseconds driver_reply_wait = kDriverReplyWait;
    // How long the driver start after a pairing waits for a stopped driver's receiver.
    std::chrono::milliseconds receiver_return_wait = kReceiverReturnWait;
    // How long a sign-out waits for its last upload, as the shutdown does.
    std::chrono::milliseconds last_upload_wait = kShutdownUploadWait;
    // Where the tray host reports no press, a left release this soon after the popover hid
    // on losing the focus does not show it again: the click itself took the focus away.
    std::chrono::milliseconds reopen_guard{300};
    MonotonicNow monotonic_now = [] { return std::chrono::steady_clock::now(); };
    ClientConfig api_client = api_client_config();
    std::shared_ptr<PairingClock> pairing_clock;  // null: the steady clock
    bool release_build = kReleaseBuild;
    // Why the data folder may not be used (run_single_instance): no driver starts, the
    // setup writes nothing there and the pages show the reason as the driver's failure.
    std::optional<std::string> data_folder_refusal;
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
    MonitorHandle& monitor() { return monitor_; }
    // The reports window's first read, begun as it opens.
    ReportsPrefetch& reports_prefetch() { return reports_prefetch_; }

    // The managed state: registered once by the setup hook; null before.
    void manage(std::shared_ptr<AppState> state);
    std::shared_ptr<AppState> state() const;

    // What a driver start is bound to, for the setup hook and the pairing thread.
    DriverSetup driver_setup(std::shared_ptr<AppState> state) const;

    // When the popover last hid because it lost the focus (main thread only).
    std::optional<std::chrono::steady_clock::time_point>& popover_hidden_on_focus_loss() { return focus_loss_hide_; }
    // Counts the popover's showings, so a focus check queued while it was shown before does
    // not act on a later showing (main thread only).
    std::uint64_t& popover_showings() { return popover_showings_; }
    // When the left button went down on the tray icon, until its release (main thread only).
    std::optional<std::chrono::steady_clock::time_point>& tray_left_pressed() { return tray_press_; }

private:
    std::shared_ptr<Shell> shell_;
    ApplicationOptions options_;
    TrayPositioner positioner_;
    MonitorHandle monitor_;
    mutable std::mutex state_mutex_;
    std::shared_ptr<AppState> state_;
    std::optional<std::chrono::steady_clock::time_point> focus_loss_hide_;
    std::optional<std::chrono::steady_clock::time_point> tray_press_;
    std::uint64_t popover_showings_ = 0;
    ReportsPrefetch reports_prefetch_;
    // Last: its workers run command bodies that use everything above.
    Runtime runtime_;
};

// The managed state for a command body: "state not managed" before the setup hook
// registered it.
Expected<std::shared_ptr<AppState>, std::string> managed_state(const Application& app);

}  // namespace dw
