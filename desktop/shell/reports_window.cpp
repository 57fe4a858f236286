// The reports window: one at most, shown again when it exists.
#include <string>

#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/setup_app.hpp"

namespace dw {

namespace {

constexpr const char* kPrefix = "Failed to open reports window: ";

WebviewWindowOptions reports_window_options() {
    return {"reports", "reports.html", "Duskwatch Reports", {1100, 720}, {760, 480}};
}

Expected<void, std::string> open_or_focus(Application& app) {
    WindowManager& windows = app.shell().windows();
    if (auto existing = windows.find("reports")) {
        (void)existing->show();
        (void)existing->set_focus();
        return {};
    }
    // The page's read begins now, beside the window's web process and page load.
    commands::prefetch_reports_data(app);
    auto created = windows.create_webview_window(reports_window_options());
    if (!created) return unexpected(kPrefix + created.error());
    return {};
}

}  // namespace

Expected<void, std::string> open_reports(Application& app) {
    auto done = call_on_main(app.shell().main_thread(), [&app] { return open_or_focus(app); });
    if (!done) return unexpected(kPrefix + done.error());
    return std::move(done).value();
}

void close_reports(Application& app) {
    (void)call_on_main(app.shell().main_thread(), [&app] {
        if (auto reports = app.shell().windows().find("reports")) (void)reports->close();
    });
}

void open_reports_task(Application& app) {
    (void)app.runtime().spawn([&app] { (void)open_reports(app); });
}

namespace commands {

CommandResult open_reports(Application& app, const CommandArgs&) {
    auto opened = dw::open_reports(app);
    if (!opened) return unexpected(opened.error());
    return std::string("null");
}

}  // namespace commands
}  // namespace dw
