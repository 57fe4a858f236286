// A web helper process that dies before it has told WebKit its pid, as a terminal's
// Ctrl-C to the whole job does to one that is starting. Each case runs in a process of
// its own, on a desktop of its own, whose helpers cannot load their library.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "gtk/helper_start_failure.hpp"
#include "gtk/stop_signals.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {
namespace {

enum class HelperStop { None, SignalTaken, SignalPending };

void hold_back_sigint() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

[[noreturn]] void run_helper_failure_case(HelperStop stop) {
    // Every helper WebKit starts finds this empty library first and ends at once, before
    // its main function, as one that a Ctrl-C ends while it loads.
    const TempDir libraries;
    std::ofstream(libraries.path() / "libwebkit2gtk-4.1.so.0");
    ::setenv("LD_LIBRARY_PATH", libraries.path().c_str(), 1);
    // Held back on every thread (those GTK and WebKit start inherit the mask), so the
    // signal still waits when the helper's end comes.
    if (stop == HelperStop::SignalPending) hold_back_sigint();
    DesktopSession::get();
    gtk::StopSignals signals([] {});
    if (stop == HelperStop::SignalPending) hold_back_sigint();  // the handlers let it through here
    gtk::end_stop_on_helper_start_failure();
    // The stop is under way, as in the program between the signal and the loop's end.
    if (stop != HelperStop::None) ::kill(::getpid(), SIGINT);

    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>page</p>", nullptr);
    run_loop_until([] { return false; }, std::chrono::seconds(60));
    ::_exit(90);  // the launcher never saw the helper end
}

TEST(HelperStartFailure, EndsTheProcessAsTheStopDoesOnlyWhenAStopSignalCame) {
    struct Case {
        const char* name;
        HelperStop stop;
        int status;
    };
    const Case cases[] = {
        // The program's handler has run: the loop would end on its next turn.
        {"a stop signal already taken", HelperStop::SignalTaken, 0},
        // The helper's end reaches the program before its handler runs.
        {"a stop signal not yet taken", HelperStop::SignalPending, 0},
        // A helper that dies at start on its own stays WebKit's fatal error (a trap).
        {"no stop", HelperStop::None, 128 + SIGTRAP},
    };
    // A case ends without destructors: what it leaves goes with this folder.
    const TempDir folder;
    const char* before = std::getenv("TMPDIR");
    const std::string previous = before ? before : "";
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    // Each case in a new process of the test program, which starts its own desktop.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ended_so = [&c](int status) {
            return WIFEXITED(status) ? WEXITSTATUS(status) == c.status
                                     : WIFSIGNALED(status) && 128 + WTERMSIG(status) == c.status;
        };
        EXPECT_EXIT(run_helper_failure_case(c.stop), ended_so, "");
    }
    if (before) ::setenv("TMPDIR", previous.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace dw::test
