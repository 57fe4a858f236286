#include "gtk/web_window.hpp"


#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "gtk/page_scheme.hpp"
#include "gtk/web_views.hpp"

// Last: Xlib defines macros (Bool, None, Status) that clash with names above.
#include <gdk/gdkx.h>

namespace dw::gtk {
namespace {

constexpr const char* kClosedText = "the window is closed";

// Resolves once the page shows text and two frames of it were drawn.
constexpr const char* kDrawnScript = R"(
const shows = () => document.body !== null && document.body.innerText.trim() !== "";
if (!shows()) {
  await new Promise((done) => {
    const watch = new MutationObserver(() => {
      if (shows()) { watch.disconnect(); done(); }
    });
    watch.observe(document.documentElement, {childList: true, subtree: true, characterData: true});
  });
}
await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
return true;
)";

// A first showing waits this long at most for the page to draw.
constexpr guint kFirstShowLimitMs = 1000;

int round_px(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

Monitor monitor_record(GdkMonitor* monitor) {
    const int s = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    auto physical = [s](const GdkRectangle& r) {
        return PhysicalRect{{r.x * s, r.y * s},
                            {static_cast<std::uint32_t>(std::max(0, r.width * s)),
                             static_cast<std::uint32_t>(std::max(0, r.height * s))}};
    };
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "", physical(geometry), physical(work)};
}

WebWindow::WebWindow(WebViews& views, WebWindowConfig config, std::function<void(const std::string&)> on_destroyed)
    : config_(std::move(config)), bridge_(views.bridge()), on_destroyed_(std::move(on_destroyed)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config_.title.c_str());
    gtk_window_set_role(window_, config_.label.c_str());
    gtk_window_set_decorated(window_, config_.decorations);
    gtk_window_set_deletable(window_, config_.closable);
    gtk_window_set_keep_above(window_, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, config_.skip_taskbar);
    gtk_window_set_accept_focus(window_, config_.focusable);
    gtk_window_set_focus_on_map(window_, config_.focus);

    // A transparent window needs a compositor; without one the page's own panel is
    // drawn on an opaque background.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    const bool transparent = config_.transparent && gdk_screen_is_composited(screen);
    if (transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }

    view_ = views.create(config_.label, transparent);
    gtk_widget_show(GTK_WIDGET(view_));
    if (!config_.visible) bridge_.set_shown(view_, false);

    const int w = round_px(config_.inner_size.width), h = round_px(config_.inner_size.height);
    gtk_window_set_default_size(window_, w, h);
    apply_size_hints(w, h);

    if (config_.visible) {
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    } else {
        draw_off_screen();
        // Until the page has loaded there is nothing to wait for.
        g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(load_failed), this);
    }

    g_signal_connect(window_, "delete-event", G_CALLBACK(delete_requested), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(configured), this);
    if (config_.fit_work_area) g_signal_connect(window_, "map-event", G_CALLBACK(mapped), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(destroyed), this);

    webkit_web_view_load_uri(view_, page_uri(config_.page).c_str());
    if (config_.visible) {
        (void)show();
        if (config_.focus) (void)set_focus();
    }
}

WebWindow::~WebWindow() {
    if (show_limit_) g_source_remove(show_limit_);
    if (drawing_wait_) g_cancellable_cancel(drawing_wait_.get());
    if (off_screen_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(off_screen_);
    }
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::draw_off_screen() {
    if (off_screen_ || !window_) return;
    // Not on the screen, and no window manager sees it; at the size the window has.
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    off_screen_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(off_screen_), w, h);
    g_object_ref(view_);
    if (gtk_widget_get_parent(GTK_WIDGET(view_))) gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(off_screen_), GTK_WIDGET(view_));
    g_object_unref(view_);
    gtk_widget_show(off_screen_);
    drawing_wait_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
}

void WebWindow::await_drawing() {
    if (!drawing_wait_) return;
    webkit_web_view_call_async_javascript_function(view_, kDrawnScript, -1, nullptr, nullptr, nullptr,
                                                   drawing_wait_.get(), page_drawn, this);
}

void WebWindow::load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(load_changed), data);
    static_cast<WebWindow*>(data)->await_drawing();
}

gboolean WebWindow::load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    // The page will not draw its view: waiting would keep it drawing off the screen.
    auto& self = *static_cast<WebWindow*>(data);
    self.end_drawing_off_screen();
    self.finish_show();
    return FALSE;
}

void WebWindow::page_drawn(GObject* view, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    if (value) g_object_unref(value);
    GErrorPtr error(raw);
    // Cancelled: the window is gone, or the wait ended another way.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // A page that failed drawn or not: the view leaves the off-screen window either way.
    auto& self = *static_cast<WebWindow*>(data);
    self.end_drawing_off_screen();
    self.finish_show();
}

gboolean WebWindow::show_limit_over(gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    self.show_limit_ = 0;
    self.end_drawing_off_screen();
    self.finish_show();
    return G_SOURCE_REMOVE;
}

void WebWindow::end_drawing_off_screen() {
    if (drawing_wait_) {
        g_cancellable_cancel(drawing_wait_.get());
        drawing_wait_ = {};
    }
    if (!off_screen_ || !window_) return;
    g_signal_handlers_disconnect_by_func(view_, reinterpret_cast<gpointer>(load_changed), this);
    g_signal_handlers_disconnect_by_func(view_, reinterpret_cast<gpointer>(load_failed), this);
    // Moved, not destroyed: the reference keeps it alive between the two.
    g_object_ref(view_);
    gtk_container_remove(GTK_CONTAINER(off_screen_), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_object_unref(view_);
    gtk_widget_destroy(std::exchange(off_screen_, nullptr));
}

void WebWindow::finish_show() {
    if (!show_pending_ || !window_) return;
    show_pending_ = false;
    if (show_limit_) g_source_remove(std::exchange(show_limit_, 0));
    gtk_widget_show(GTK_WIDGET(window_));
    if (std::exchange(focus_pending_, false)) (void)set_focus();
}

Expected<void, std::string> WebWindow::alive() const {
    if (!window_) return unexpected(std::string(kClosedText));
    return {};
}

int WebWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1; }

Expected<bool, std::string> WebWindow::is_visible() {
    if (auto ok = alive(); !ok) return unexpected(ok.error());
    return show_pending_ || gtk_widget_get_visible(GTK_WIDGET(window_));
}

Expected<void, std::string> WebWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    if (show_pending_) return {};
    // What the page missed while hidden reaches it before anything of it is drawn again.
    bridge_.set_shown(view_, true);
    if (!shown_once_ && !config_.visible) {
        // Hidden since its start, WebKit may have let go of what the page drew: the
        // first showing waits until the page has drawn again, off the screen.
        shown_once_ = true;
        if (!off_screen_) {
            draw_off_screen();
            await_drawing();
        }
        show_pending_ = true;
        show_limit_ = g_timeout_add(kFirstShowLimitMs, show_limit_over, this);
        return {};
    }
    shown_once_ = true;
    end_drawing_off_screen();
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

Expected<void, std::string> WebWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    if (show_pending_) {
        show_pending_ = focus_pending_ = false;
        if (show_limit_) g_source_remove(std::exchange(show_limit_, 0));
    }
    gtk_widget_hide(GTK_WIDGET(window_));
    bridge_.set_shown(view_, false);
    return {};
}

Expected<void, std::string> WebWindow::set_focus() {
    if (auto ok = alive(); !ok) return ok;
    if (show_pending_) {
        focus_pending_ = true;
        return {};
    }
    // The window manager honours a request stamped with the server's time; one without
    // a time may be taken for focus stealing.
    guint32 time = GDK_CURRENT_TIME;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && GDK_IS_X11_WINDOW(gdk))
        time = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(window_, time);
    return {};
}

Expected<PhysicalPosition, std::string> WebWindow::outer_position() {
    if (auto ok = alive(); !ok) return unexpected(ok.error());
    if (pending_position_) return *pending_position_;
    const int s = scale();
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalPosition{frame.x * s, frame.y * s};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return PhysicalPosition{x * s, y * s};
}

Expected<PhysicalSize, std::string> WebWindow::outer_size() {
    if (auto ok = alive(); !ok) return unexpected(ok.error());
    if (pending_size_) return *pending_size_;
    const int s = scale();
    int w = 0, h = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        w = frame.width;
        h = frame.height;
    } else {
        gtk_window_get_size(window_, &w, &h);
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))};
}

Expected<void, std::string> WebWindow::set_position(PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    const int s = scale();
    pending_position_ = position;
    gtk_window_move(window_, position.x / s, position.y / s);
    return {};
}

Expected<void, std::string> WebWindow::set_inner_size(LogicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0)
        return unexpected(std::string("the size must be positive"));
    if (config_.min_inner_size) {
        size.width = std::max(size.width, config_.min_inner_size->width);
        size.height = std::max(size.height, config_.min_inner_size->height);
    }
    if (config_.max_inner_size) {
        size.width = std::min(size.width, config_.max_inner_size->width);
        size.height = std::min(size.height, config_.max_inner_size->height);
    }
    const int w = round_px(size.width), h = round_px(size.height);

    // The outer size it will have: the frame's share is what it is now.
    int frame_w = 0, frame_h = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        frame_w = std::max(0, frame.width - gdk_window_get_width(gdk));
        frame_h = std::max(0, frame.height - gdk_window_get_height(gdk));
    }
    const int s = scale();
    pending_size_ = PhysicalSize{static_cast<std::uint32_t>((w + frame_w) * s), static_cast<std::uint32_t>((h + frame_h) * s)};

    apply_size_hints(w, h);
    gtk_window_resize(window_, w, h);
    // The page draws at the size it will be shown at.
    if (off_screen_) gtk_window_resize(GTK_WINDOW(off_screen_), w, h);
    return {};
}

void WebWindow::apply_size_hints(int width, int height) {
    // A window the user cannot resize is held at the size its page asks for by equal
    // minimum and maximum sizes: GTK's own fixed windows take the web view's natural
    // size instead, and never shrink.
    GdkGeometry hints{};
    int mask = 0;
    if (!config_.resizable) {
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (config_.min_inner_size) {
            hints.min_width = round_px(config_.min_inner_size->width);
            hints.min_height = round_px(config_.min_inner_size->height);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (config_.max_inner_size) {
            hints.max_width = round_px(config_.max_inner_size->width);
            hints.max_height = round_px(config_.max_inner_size->height);
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

Expected<std::optional<Monitor>, std::string> WebWindow::current_monitor() {
    if (auto ok = alive(); !ok) return unexpected(ok.error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        monitor = gdk_display_get_monitor_at_window(display, gdk);
    } else if (auto position = outer_position()) {
        monitor = gdk_display_get_monitor_at_point(display, position->x / scale(), position->y / scale());
    }
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_record(monitor)};
}

void WebWindow::on_event(std::function<void(WindowEvent&)> handler) { handler_ = std::move(handler); }

Expected<void, std::string> WebWindow::close() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_close(window_);
    return {};
}

bool WebWindow::active() const { return window_ && gtk_window_is_active(window_); }

bool WebWindow::deliver(WindowEvent::Kind kind) {
    if (!handler_) return false;
    WindowEvent event(kind);
    // A copy: the handler may replace itself.
    auto handler = handler_;
    handler(event);
    return event.close_prevented();
}

gboolean WebWindow::delete_requested(GtkWidget*, GdkEvent*, gpointer data) {
    // TRUE keeps the window; otherwise GTK destroys it.
    return static_cast<WebWindow*>(data)->deliver(WindowEvent::Kind::CloseRequested) ? TRUE : FALSE;
}

gboolean WebWindow::focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->deliver(WindowEvent::Kind::Focused);
    return FALSE;
}

gboolean WebWindow::focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->deliver(WindowEvent::Kind::FocusLost);
    return FALSE;
}

gboolean WebWindow::configured(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk) return FALSE;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const int s = self.scale();
    if (self.pending_position_ && *self.pending_position_ == PhysicalPosition{frame.x * s, frame.y * s})
        self.pending_position_.reset();
    if (self.pending_size_ &&
        *self.pending_size_ == PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame.width * s)),
                                            static_cast<std::uint32_t>(std::max(0, frame.height * s))})
        self.pending_size_.reset();
    return FALSE;
}

gboolean WebWindow::mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    // The window manager's frame is known once it has mapped the window; once is enough.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(mapped), data);
    self.fit_into_work_area();
    return FALSE;
}

void WebWindow::fit_into_work_area() {
    auto monitor = current_monitor();
    auto position = outer_position();
    auto size = outer_size();
    if (!monitor || !*monitor || !position || !size) return;
    const PhysicalRect area = (*monitor)->work_area;
    const PhysicalSize fitted{std::min(size->width, area.size.width), std::min(size->height, area.size.height)};
    if (fitted != *size) {
        int w = 0, h = 0;
        gtk_window_get_size(window_, &w, &h);
        const double s = scale();
        const LogicalSize inner{std::max(1.0, w - double(size->width - fitted.width) / s),
                                std::max(1.0, h - double(size->height - fitted.height) / s)};
        // A screen smaller than the window's least size wins over it.
        if (config_.min_inner_size) {
            config_.min_inner_size->width = std::min(config_.min_inner_size->width, inner.width);
            config_.min_inner_size->height = std::min(config_.min_inner_size->height, inner.height);
        }
        (void)set_inner_size(inner);
    }
    const std::int64_t ax = area.position.x, ay = area.position.y;
    const std::int64_t x = std::max(ax, std::min<std::int64_t>(position->x, ax + std::int64_t(area.size.width) - fitted.width));
    const std::int64_t y = std::max(ay, std::min<std::int64_t>(position->y, ay + std::int64_t(area.size.height) - fitted.height));
    if (x != position->x || y != position->y)
        (void)set_position(PhysicalPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
}

void WebWindow::destroyed(GtkWidget*, gpointer data) {
    auto& self = *static_cast<WebWindow*>(data);
    if (self.show_limit_) g_source_remove(std::exchange(self.show_limit_, 0));
    self.show_pending_ = false;
    if (self.drawing_wait_) g_cancellable_cancel(self.drawing_wait_.get());
    self.drawing_wait_ = {};
    if (self.off_screen_) {
        g_signal_handlers_disconnect_by_data(self.view_, data);
        gtk_widget_destroy(std::exchange(self.off_screen_, nullptr));
    }
    self.window_ = nullptr;
    self.view_ = nullptr;
    // This may drop the last reference to `self`: nothing of it is used afterwards.
    auto notify = std::move(self.on_destroyed_);
    const std::string label = self.config_.label;
    if (notify) notify(label);
}

}  // namespace dw::gtk
