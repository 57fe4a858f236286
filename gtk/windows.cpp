#include "gtk/windows.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace dw::gtk {

GtkWindows::GtkWindows(WebViews& views) : views_(views) {}

GtkWindows::~GtkWindows() {
    // Destroying a window reports back here; take them out first.
    auto windows = std::move(windows_);
    windows.clear();
}

std::shared_ptr<Window> GtkWindows::find(std::string_view label) { return find_web(label); }

std::shared_ptr<WebWindow> GtkWindows::find_web(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

Expected<std::shared_ptr<WebWindow>, std::string> GtkWindows::create(WebWindowConfig config) {
    if (windows_.contains(config.label))
        return unexpected("a window labelled \"" + config.label + "\" already exists");
    const std::string label = config.label;
    auto window = std::make_shared<WebWindow>(views_, std::move(config), [this](const std::string& gone) {
        // Closed by the user: the label is free for a new window.
        windows_.erase(gone);
    });
    windows_.emplace(label, window);
    return window;
}

Expected<std::shared_ptr<Window>, std::string> GtkWindows::create_webview_window(const WebviewWindowOptions& options) {
    WebWindowConfig config;
    config.label = options.label;
    config.page = options.page;
    config.title = options.title;
    config.inner_size = options.inner_size;
    config.min_inner_size = options.min_inner_size;
    config.fit_work_area = true;
    auto window = create(std::move(config));
    if (!window) return unexpected(std::move(window).error());
    return std::shared_ptr<Window>(std::move(window).value());
}

namespace {

// The window a popup belongs to: the one it is transient for, or the one holding the
// widget a menu is attached to (a page's context menu); null for the tray's menu.
GtkWindow* owner_of_popup(GtkWindow* popup) {
    if (GtkWindow* parent = gtk_window_get_transient_for(popup)) return parent;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(popup));
    if (child && GTK_IS_MENU(child)) {
        if (GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(child))) {
            GtkWidget* top = gtk_widget_get_toplevel(attached);
            if (GTK_IS_WINDOW(top)) return GTK_WINDOW(top);
        }
    }
    return nullptr;
}

}  // namespace

bool GtkWindows::focus_stays_with(std::string_view label) {
    auto own = find_web(label);
    if (!own) return false;
    if (own->active()) return true;
    for (const auto& [other, window] : windows_)
        if (window != own && window->active()) return false;
    // A list or menu that is up is a popup window of its own that holds the keyboard.
    bool stays = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        auto* popup = GTK_WINDOW(it->data);
        if (gtk_window_get_window_type(popup) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(GTK_WIDGET(popup))) continue;
        GtkWindow* owner = owner_of_popup(popup);
        if (owner == own->gtk_window() || (!owner && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(popup))))) stays = true;
    }
    g_list_free(toplevels);
    return stays;
}

Expected<std::optional<Monitor>, std::string> GtkMonitors::monitor_from_point(double x, double y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return unexpected(std::string("no display"));
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        Monitor m = monitor_record(gdk_display_get_monitor(display, i));
        const auto& b = m.bounds;
        if (x >= b.position.x && y >= b.position.y && x < double(b.position.x) + b.size.width &&
            y < double(b.position.y) + b.size.height)
            return std::optional<Monitor>{std::move(m)};
    }
    return std::optional<Monitor>{};
}

}  // namespace dw::gtk
