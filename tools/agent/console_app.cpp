#include "tools/agent/console_app.hpp"

#include <cstdio>

#include "core/diagnostic_text.hpp"

namespace dw::agent {

namespace {
// Events carry whole status records; a line is cut only far beyond them.
constexpr std::size_t kConsoleLineLimit = 64 * 1024;
}  // namespace

ConsoleApp::ConsoleApp(std::filesystem::path data_dir, bool print_events)
    : data_dir_(std::move(data_dir)), print_events_(print_events) {}

// Every line carries outside text (notification bodies with names of applications, page
// events with the server's replies): written as one inert line, with no control character
// or escape sequence reaching the terminal.
void ConsoleApp::line(const std::string& text) {
    std::fputs((one_line(text, kConsoleLineLimit) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

Expected<void, std::string> ConsoleApp::show_notification(std::string_view title, std::string_view body) {
    std::lock_guard lock(mutex_);
    line("notification: " + std::string(title) + " -- " + std::string(body));
    return {};
}

Expected<void, std::string> ConsoleApp::emit_to_all_pages(std::string_view event, std::string_view payload_json) {
    // The link's milestones are rare and worth a line; the status goes out every few
    // passes and is printed only when asked.
    const bool link_event = event == "session-connected" || event == "pairing-expired" || event == "unlinked";
    if (!print_events_ && !link_event) return {};
    std::lock_guard lock(mutex_);
    line("event: " + std::string(event) + " " + std::string(payload_json));
    return {};
}

TrayIcon* ConsoleApp::tray_by_id(std::string_view id) { return id == "main-tray" ? &tray_ : nullptr; }

// The driver sets the title on every publication; only a change is worth a line.
Expected<void, std::string> ConsoleApp::Tray::set_title(std::string_view title) {
    std::lock_guard lock(owner_.mutex_);
    if (title == owner_.last_title_) return {};
    owner_.last_title_ = title;
    owner_.line("tray: " + std::string(title));
    return {};
}

}  // namespace dw::agent
