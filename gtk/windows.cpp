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
    auto window = create(std::move(config));
    if (!window) return unexpected(std::move(window).error());
    return std::shared_ptr<Window>(std::move(window).value());
}

bool GtkWindows::any_window_focused() {
    for (const auto& [label, window] : windows_)
        if (window->active()) return true;
    // A list or menu a page opened (a select element) is a popup window of its own that
    // holds the keyboard while it is up.
    bool popup = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
            GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(window))))
            popup = true;
    }
    g_list_free(toplevels);
    return popup;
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
