// duskwatch: the desktop program. A tray icon with a popover and a reports window on GTK
// and WebKitGTK (X11), the activity monitor over this host's desktop session and the
// monitoring driver behind them.
//
//   duskwatch [--data-dir DIR] [--autostart] [--help]
//
// "--autostart" is what a start at login passes; it changes nothing. Other arguments are
// ignored with a line on standard error. --data-dir replaces
// the application data folder ($XDG_DATA_HOME/example.duskwatch) for local runs and tests.
// One program runs per data folder: a second start says so and exits 0. A data folder whose
// lock cannot be taken, or that another user could change, starts no driver: the popover
// says why.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/diagnostic_text.hpp"
#include "core/product.hpp"
#include "desktop/setup/prepare_data_dir.hpp"
#include "desktop/setup/instance_lock.hpp"
#include "desktop/shell/setup_app.hpp"
#include "gtk/data_folder.hpp"
#include "gtk/helper_start_failure.hpp"
#include "gtk/remote_debugging.hpp"
#include "gtk/process_control.hpp"
#include "gtk/program.hpp"
#include "gtk/stop_signals.hpp"
#include "ui/native/context_builder_thread.hpp"
#include "ui/native/page_table.hpp"

namespace {

// DW_RELEASE_ENTRY: this entry as a release build's over debug libraries, which the tests
// build to check what the entry decides.
#if defined(DW_RELEASE_BUILD) || defined(DW_RELEASE_ENTRY)
constexpr bool kReleaseEntry = true;
#else
constexpr bool kReleaseEntry = false;
#endif

constexpr const char* kUsage = "usage: duskwatch [--data-dir DIR] [--autostart] [--help]\n";

int run(dw::gtk::LaunchCommand launch, const std::filesystem::path& data_dir, const dw::DataFolderRefusal& refusal) {
    int exit_code = 0;
    auto end_loop = [&exit_code](int code) {
        dw::gtk::mark_program_ending(code);
        exit_code = code;
        gtk_main_quit();
    };
    // Ctrl-C and SIGTERM stop it as its Quit item does; in place before anything slow, and
    // one that comes before the loop runs is taken when it does.
    dw::gtk::StopSignals stop_signals([&end_loop] { end_loop(0); });
    // The same Ctrl-C may end a web helper process that is just starting.
    dw::gtk::end_stop_on_helper_start_failure();
    g_set_prgname("duskwatch");
    // The popover is placed next to the tray icon, which only X11 allows a program to do.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("Failed to run the application: cannot open the X11 display (is DISPLAY set?)\n", stderr);
        return 1;
    }
    auto context = dw::ui::app_context_or_exit(dw::ui::embedded_page_assets());

    dw::gtk::ProgramOptions options;
    options.data_dir = data_dir;
    options.launch = std::move(launch);
    options.developer_tools = !kReleaseEntry;
    options.end_loop = end_loop;
    // The tray and the popover still come, to say why nothing is watched.
    options.application.data_folder_refusal = refusal;
    dw::gtk::Program program(std::move(options), std::move(context));

    // The windows and the setup hook come when the loop runs.
    g_idle_add(
        [](gpointer data) -> gboolean {
            if (auto started = static_cast<dw::gtk::Program*>(data)->start(); !started) {
                std::fprintf(stderr, "%s\n", dw::setup_failed_text(started.error()).c_str());
                dw::gtk::end_process(1);
            }
            return G_SOURCE_REMOVE;
        },
        &program);
    gtk_main();

    // Threads of the program may still run (the driver, a pairing poll): the process ends
    // here, without destructors that would pull their objects away.
    program.shell().gtk_main_thread().close();
    dw::gtk::end_process(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
    if constexpr (kReleaseEntry) dw::gtk::close_remote_inspector();
    auto launch = dw::gtk::capture_launch_command(argc, argv);
    std::filesystem::path data_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == dw::gtk::kAutostartArgument) continue;
        if (arg == "--data-dir" && i + 1 < argc) {
            data_dir = argv[++i];
            continue;
        }
        // Desktop launchers and session managers add arguments of their own; none of
        // them may keep the program from starting.
        std::fprintf(stderr, "duskwatch: ignoring unknown argument %s\n", dw::one_line(arg).c_str());
    }
    if (data_dir.empty()) data_dir = dw::gtk::default_data_dir(dw::kAppIdentifier);
    std::error_code ignored;
    if (auto absolute = std::filesystem::absolute(data_dir, ignored); !ignored) data_dir = absolute;
    return dw::run_single_instance(
        data_dir, [&](const dw::DataFolderRefusal& refusal) { return run(std::move(launch), data_dir, refusal); });
}
