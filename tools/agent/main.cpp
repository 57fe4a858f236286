// duskwatch-agent: the activity monitor and the monitoring driver without any window,
// over the simulated desktop (host clocks), or the real one in the Windows build, against
// a server.
//
//   duskwatch-agent [--data-dir DIR] [--server URL] [--events]
//
// A linked computer (credentials.json with both parts) starts its driver at once; an
// unlinked one starts a pairing with the server and prints the link to approve. The
// simulated desktop is driven with duskwatch-desktop when DUSKWATCH_DESKTOP_SOCKET names
// a socket path. Runs until SIGINT or SIGTERM (on Windows: Ctrl-C, Ctrl-Break or the
// console closing). Its default data folder is the desktop program's, and one program runs
// per data folder, either of the two: a second start says so and exits 0. A data folder
// whose lock cannot be taken, or that another user could change, ends it with the reason
// and exit code 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/diagnostic_text.hpp"
#include "core/product.hpp"
#include "desktop/driver/driver_requester.hpp"
#include "desktop/server/base_url.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/pairing.hpp"
#include "desktop/server/upload.hpp"
#include "desktop/server/url_rules.hpp"
#include "desktop/setup/prepare_data_dir.hpp"
#include "desktop/setup/instance_lock.hpp"
#include "desktop/setup/driver_setup.hpp"
#include "desktop/setup/start_config.hpp"
#include "core/utf8_path.hpp"
#include "tools/agent/console_app.hpp"
#include "tools/agent/console_platform.hpp"
#include "windows/monitor.hpp"

namespace {

std::string usage() {
    return std::string("usage: duskwatch-agent [--data-dir DIR] [--server URL] [--events]\n"
                       "\n"
                       "  --data-dir DIR  the application data folder (default: ") +
           dw::agent::default_data_dir_text() +
           ")\n"
           "  --server URL    the server a pairing goes to (default: the stored credentials',\n"
           "                  else config.json's server_url)\n"
           "  --events        print every event sent to the pages\n";
}

int run(const std::filesystem::path& data_dir, std::string server, bool print_events);

int usage_error(const std::string& text) {
    std::fprintf(stderr, "duskwatch-agent: %s\n%s", text.c_str(), usage().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path data_dir = dw::agent::default_data_dir();
    std::string server;
    bool print_events = false;
    const std::vector<std::string> args = dw::agent::program_arguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
        if (arg == "--events") {
            print_events = true;
        } else if ((arg == "--data-dir" || arg == "--server") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (arg == "--server") server = value;
            else data_dir = dw::path_from_utf8(value);
        } else {
            return usage_error("unknown argument " + arg);
        }
    }

    dw::agent::arm_stop_request();
    // One program per data folder, the desktop program included: a second start says so
    // and exits 0.
    // A folder it may not use (the reason is on standard error) ends it: nothing would watch.
    return dw::run_single_instance(data_dir, [&](const dw::DataFolderRefusal& refusal) {
        return refusal ? 1 : run(data_dir, server, print_events);
    });
}

namespace {

int run(const std::filesystem::path& data_dir, std::string server, bool print_events) {
    auto app = std::make_shared<dw::agent::ConsoleApp>(data_dir, print_events);

    auto [monitor_tx, monitor_rx] = dw::make_monitor_channel();
    dw::MonitorHandle monitor;
    if (auto started = dw::spawn_monitor_thread(monitor, std::move(monitor_tx)); !started) {
        std::fprintf(stderr, "Failed to start activity monitor: %s\n", dw::one_line(started.error()).c_str());
        return 1;
    }

    auto state = std::make_shared<dw::AppState>();
    state->idle_source = dw::make_idle_source();
    // Captured by name: a lambda may not name a structured binding before clang 16.
    (void)state->monitor_receiver.with(
        [&receiver = monitor_rx](std::optional<dw::MonitorReceiver>& slot) { slot = std::move(receiver); });
    dw::DriverSetup setup{app, state, dw::program_driver_body()};

    // The pairing's own reference to the state's pending-pairing slot.
    std::shared_ptr<dw::PendingPairingSlot> pending(state, &state->pending_pairing);
    const auto read = dw::read_all_creds(data_dir / dw::CREDENTIALS_FILE);
    const auto& creds = read.record;
    if (read.unreadable)
        std::fprintf(stderr, "%s could not be read (%s); a new pairing keeps it aside\n", dw::CREDENTIALS_FILE,
                     dw::one_line(*read.unreadable).c_str());
    if (creds && creds->device && creds->session) {
        dw::start_driver_if_linked(setup);
    } else {
        if (server.empty()) server = dw::resolve_api_base_url(data_dir);
        auto ticket = dw::pairing_start_task(server, std::string(dw::kAppVersion));
        if (!ticket) {
            std::fprintf(stderr, "pairing: %s\n", dw::one_line(dw::fmt_sync_error(ticket.error())).c_str());
            return 1;
        }
        // The link comes from the server: only a web page of it is offered, and as one
        // inert line (no escape sequence reaches the terminal).
        if (!dw::is_allowed_pair_url(ticket->pair_url, dw::kReleaseBuild)) {
            std::fprintf(stderr, "pairing: the server's pairing address is not allowed: %s\n",
                         dw::one_line(ticket->pair_url).c_str());
            return 1;
        }
        std::printf("pair this computer: %s\n", dw::one_line(ticket->pair_url, dw::kMaxOpenedUrlBytes).c_str());
        std::fflush(stdout);

        dw::PendingPairing pairing{ticket->pair_url};
        dw::PairingThreadInputs inputs;
        inputs.base_url = server;
        inputs.poll_token = ticket->poll_token;
        inputs.data_dir = data_dir;
        inputs.poll_interval = dw::pairing_poll_interval(ticket->poll_interval_secs);
        inputs.clock = dw::steady_pairing_clock();
        inputs.cancelled = pairing.cancelled;
        inputs.pending_pairing = pending;
        inputs.app = app;
        inputs.start_driver_if_linked = dw::bind_start_driver_if_linked(setup);
        (void)pending->with([&](std::optional<dw::PendingPairing>& slot) { slot = std::move(pairing); });
        inputs.deadline = inputs.clock->now() + dw::kPairingLifetime;
        if (auto thread = dw::start_pairing_thread(std::move(inputs)); !thread) {
            std::fprintf(stderr, "pairing: %s\n", dw::one_line(thread.error()).c_str());
            return 1;
        }
    }

    dw::agent::wait_for_stop();

    // Stop the driver between two passes, as sign-out does: take the handle out first so
    // the wait does not hold the shell's state.
    std::optional<dw::DriverHandle> handle;
    (void)state->driver.with([&](std::optional<dw::DriverHandle>& slot) { handle = std::exchange(slot, std::nullopt); });
    if (handle) {
        auto stopped = dw::DriverRequester(handle->commands.clone()).stop();
        if (!stopped) std::fprintf(stderr, "Failed to stop driver: %s\n", dw::one_line(stopped.error()).c_str());
    }
    // Whatever is still running (a pairing poll) holds nothing that a sudden end can
    // damage: every state file is replaced atomically and events.db keeps a journal.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace
