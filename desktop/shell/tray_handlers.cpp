// The tray icon, its menu and the popover's own events. All on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/shell/application.hpp"
#include "desktop/shell/popover.hpp"
#include "desktop/shell/setup_app.hpp"

namespace dw {

namespace {

void show_popover(Application& app, Window& window) {
    ++app.popover_showings();
    position_popover(app, window);
    (void)window.show();
    (void)window.set_focus();
}

// A press on the tray icon takes the focus from the popover, which hides it before the
// release: that release must not show it again, however late it comes on a busy machine.
// A hide before the press (a click elsewhere) does not count. Hosts that report no press
// fall back to a short time guard.
bool hidden_by_this_click(Application& app, std::optional<std::chrono::steady_clock::time_point> pressed_at) {
    auto& hidden_at = app.popover_hidden_on_focus_loss();
    if (!hidden_at) return false;
    const auto hid = *hidden_at;
    hidden_at.reset();
    if (pressed_at) return hid >= *pressed_at;
    return app.options().monotonic_now() - hid < app.options().reopen_guard;
}

// Runs once the events pending now are handled: a popup that a control of the page
// opened (a select list, a time picker) has the focus by then, and the popover stays;
// any other window (the reports window too) hides it, since it stays above them. On a
// busy machine a click on the icon may have shown the popover again by then, before the
// focus came back to it: that showing is not the one that lost the focus.
void hide_unless_focus_stayed(Application& app, std::uint64_t showing) {
    if (showing != app.popover_showings()) return;
    auto window = find_main_window(app);
    if (!window || app.shell().windows().focus_stays_with(window->label())) return;
    auto visible = window->is_visible();
    if (!visible || !*visible) return;
    if (window->hide()) app.popover_hidden_on_focus_loss() = app.options().monotonic_now();
}

}  // namespace

void on_tray_icon_event(Application& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEvent::Kind::DoubleClick) app.positioner().record_tray_rect(event.rect);
    if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left) return;
    if (event.state == ButtonState::Down) {
        app.tray_left_pressed() = app.options().monotonic_now();
        return;
    }
    const auto pressed_at = std::exchange(app.tray_left_pressed(), std::nullopt);
    auto window = find_main_window(app);
    if (!window) return;
    if (auto visible = window->is_visible(); visible && *visible) {
        (void)window->hide();
        return;
    }
    if (hidden_by_this_click(app, pressed_at)) return;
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
        case WindowEvent::Kind::FocusLost: {
            const std::uint64_t showing = app.popover_showings();
            if (!app.shell().main_thread().post([&app, showing] { hide_unless_focus_stayed(app, showing); }))
                hide_unless_focus_stayed(app, showing);
            break;
        }
        default:
            break;
    }
}

}  // namespace dw
