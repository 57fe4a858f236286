// The process's own life: exit with a code, and restart as the executable and arguments
// captured at start. Each runs in a child of the test, which it ends or replaces.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "gtk/main_thread.hpp"
#include "gtk/process_control.hpp"

namespace dw::test {
namespace {

// The exit status of a child that runs `body` and then exits 99.
int status_of_child(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessControl, RestartRunsTheCapturedExecutableWithItsArguments) {
    gtk::GtkMainThread main;
    gtk::GtkProcessControl process(main, {"/bin/sh", {"sh", "-c", "exit $#", "sh", "one", "two", "three"}}, [](int) {});
    EXPECT_EQ(status_of_child([&] { (void)process.restart(); }), 3);

    gtk::GtkProcessControl missing(main, {"/nonexistent/duskwatch", {"duskwatch"}}, [](int) {});
    auto failed = missing.restart();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to restart: No such file or directory");
}

TEST(ProcessControl, ExitEndsTheProcessWithItsCode) {
    gtk::GtkMainThread main;
    gtk::GtkProcessControl process(main, gtk::capture_launch_command(0, nullptr), [](int) {});
    EXPECT_EQ(status_of_child([&] { process.exit_now(7); }), 7);

    // The request ends the main loop with the code; once the loop is gone it fails.
    std::optional<int> ended;
    gtk::GtkProcessControl looped(main, {}, [&](int code) { ended = code; });
    ASSERT_TRUE(looped.request_exit(4));
    EXPECT_FALSE(ended) << "after the current work of the loop";
    while (!ended && g_main_context_iteration(nullptr, TRUE)) {
    }
    EXPECT_EQ(ended, 4);
    main.close();
    EXPECT_FALSE(looped.request_exit(5));
}

TEST(ProcessControl, CapturesTheRunningExecutable) {
    char arg0[] = "gtk_tests";
    char arg1[] = "--flag";
    char* argv[] = {arg0, arg1, nullptr};
    auto launch = gtk::capture_launch_command(2, argv);
    EXPECT_EQ(launch.executable, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(launch.arguments, (std::vector<std::string>{"gtk_tests", "--flag"}));
}

}  // namespace
}  // namespace dw::test
