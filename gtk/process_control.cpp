#include "gtk/process_control.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace dw::gtk {

LaunchCommand capture_launch_command(int argc, char** argv) {
    LaunchCommand launch;
    std::error_code ec;
    // Read now: once an update has replaced the file, the link names a deleted one.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    launch.executable = ec ? std::string(argc > 0 ? argv[0] : "") : self.string();
    for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
    if (launch.arguments.empty()) launch.arguments.push_back(launch.executable);
    return launch;
}

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

GtkProcessControl::GtkProcessControl(MainThread& main, LaunchCommand launch, std::function<void(int)> end_loop)
    : main_(main), launch_(std::move(launch)), end_loop_(std::move(end_loop)) {}

Expected<void, std::string> GtkProcessControl::request_exit(int code) {
    // Posted even from the main thread, so the caller's reply goes out first.
    if (!main_.post([this, code] { end_loop_(code); })) return unexpected(std::string(EVENT_LOOP_GONE_TEXT));
    return {};
}

void GtkProcessControl::exit_now(int code) { end_process(code); }

Expected<void, std::string> GtkProcessControl::restart() {
    std::vector<char*> argv;
    for (std::string& arg : launch_.arguments) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(launch_.executable.c_str(), argv.data());
    return unexpected("Failed to restart: " + std::string(std::strerror(errno)));
}

}  // namespace dw::gtk
