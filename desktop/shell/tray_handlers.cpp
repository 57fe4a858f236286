// The tray icon, its menu and the popover's own events. All on the main thread.
#include <memory>

#include "desktop/shell/application.hpp"
#include "desktop/shell/popover.hpp"
#include "desktop/shell/setup_app.hpp"

namespace dw {

namespace {

void show_popover(Application& app, Window& window) {
    position_popover(app, window);
    (void)window.show();
    (void)window.set_focus();
}

// A click on the tray takes the focus from the popover, which hides it just before the
// release: that release must not show it again.
bool just_hidden_by_focus_loss(Application& app) {
    auto& hidden_at = app.popover_hidden_on_focus_loss();
    if (!hidden_at) return false;
    const bool recent = app.options().monotonic_now() - *hidden_at < app.options().reopen_guard;
    hidden_at.reset();
    return recent;
}

// Runs once the events pending now are handled: a popup that a control of the page
// opened (a select list, a time picker) has the focus by then, and the popover stays.
void hide_unless_focus_stayed(Application& app) {
    auto window = find_main_window(app);
    if (!window || app.shell().windows().any_window_focused()) return;
    auto visible = window->is_visible();
    if (!visible || !*visible) return;
    if (window->hide()) app.popover_hidden_on_focus_loss() = app.options().monotonic_now();
}

}  // namespace

void on_tray_icon_event(Application& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEvent::Kind::DoubleClick) app.positioner().record_tray_rect(event.rect);
    if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
        event.state != ButtonState::Up)
        return;
    auto window = find_main_window(app);
    if (!window) return;
    if (auto visible = window->is_visible(); visible && *visible) {
        (void)window->hide();
        return;
    }
    if (just_hidden_by_focus_loss(app)) return;
    show_popover(app, *window);
}

void on_tray_menu_event(Application& app, const std::string& item_id) {
    if (item_id == "tray-open") {
        if (auto window = find_main_window(app)) show_popover(app, *window);
    } else if (item_id == "tray-reports") {
        open_reports_task(app);
    } else if (item_id == "tray-quit") {
        ProcessControl& process = app.shell().process();
        if (!process.request_exit(0)) process.exit_now(0);
    }
}

void on_main_window_event(Application& app, WindowEvent& event) {
    switch (event.kind()) {
        case WindowEvent::Kind::CloseRequested:
            event.prevent_close();
            if (auto window = find_main_window(app)) (void)window->hide();
            break;
        case WindowEvent::Kind::FocusLost:
            if (!app.shell().main_thread().post([&app] { hide_unless_focus_stayed(app); })) hide_unless_focus_stayed(app);
            break;
        default:
            break;
    }
}

}  // namespace dw
