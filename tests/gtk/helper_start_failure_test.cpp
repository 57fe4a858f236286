// A web helper process that dies before it has told WebKit its pid, as a terminal's
// Ctrl-C to the whole job does to one that is starting. Each case runs in a process of
// its own on a desktop of its own: it holds the first helper of its web view stopped
// while it is still loading, makes its case's stop, ends the helper and runs the loop
// until WebKit's launcher has seen it end.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtk/helper_start_failure.hpp"
#include "gtk/stop_signals.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"

namespace dw::test {
namespace {

// Exit codes of the child where its case went astray.
constexpr int kNoHelper = 90;
constexpr int kHelperStarted = 91;  // it had told its pid before it was held

enum class Stop { None, SignalTaken, SignalPending };

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first child of this process that runs a WebKit helper (after its exec).
pid_t starting_helper() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::istringstream children(file_text(task.path() / "children"));
        for (pid_t child; children >> child;)
            if (file_text("/proc/" + std::to_string(child) + "/comm").starts_with("WebKit")) return child;
    }
    return 0;
}

void hold_back_sigint() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void helper_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) { ::_exit(kHelperStarted); }

[[noreturn]] void run_case(Stop stop) {
    // Held back on every thread (those GTK and WebKit start inherit the mask), so the
    // signal still waits when the helper's end comes.
    if (stop == Stop::SignalPending) hold_back_sigint();
    DesktopSession::get();
    gtk::StopSignals signals([] {});
    if (stop == Stop::SignalPending) hold_back_sigint();  // the handlers let it through here
    gtk::end_stop_on_helper_start_failure();

    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>page</p>", nullptr);
    pid_t helper = 0;
    // Checked after every turn of the loop, so the helper is caught at the start of its
    // loading, long before it reaches its main function.
    if (!run_loop_until([&] { return (helper = starting_helper()) != 0; }, std::chrono::seconds(60))) ::_exit(kNoHelper);
    ::kill(helper, SIGSTOP);
    if (stop != Stop::None) ::kill(::getpid(), SIGINT);
    ::kill(helper, SIGKILL);
    // WebKit's launcher sees the end on this loop; a helper that had told its pid just ends.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(helper_ended), nullptr);
    run_loop_until([] { return false; }, std::chrono::seconds(60));
    ::_exit(kHelperStarted);
}

TEST(HelperStartFailure, EndsTheProcessAsTheStopDoesOnlyWhenAStopSignalCame) {
    struct Case {
        const char* name;
        Stop stop;
        int status;
    };
    const Case cases[] = {
        // The program's handler has run: the loop would end on its next turn.
        {"a stop signal already taken", Stop::SignalTaken, 0},
        // The helper's end reaches the program before its handler runs.
        {"a stop signal not yet taken", Stop::SignalPending, 0},
        // A helper that dies at start on its own stays WebKit's fatal error (a trap).
        {"no stop", Stop::None, 128 + SIGTRAP},
    };
    // Each case in a new process of the test program, which starts its own desktop.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ended_so = [&c](int status) {
            return WIFEXITED(status) ? WEXITSTATUS(status) == c.status
                                     : WIFSIGNALED(status) && 128 + WTERMSIG(status) == c.status;
        };
        EXPECT_EXIT(run_case(c.stop), ended_so, "");
    }
}

}  // namespace
}  // namespace dw::test
