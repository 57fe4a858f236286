// A top-level GTK window holding one web view that shows one of the program's pages.
//
// On X11 a move or resize takes effect when the window manager answers, later; so the
// window keeps the position and size it last asked for and reports them until the
// window system confirms them, and a placement made right after a resize never reads
// the old values.
//
// WebKit lays out and paints only a view that is mapped, and lets go of what a hidden
// view drew: a window made hidden holds its view in an off-screen window at start until
// the page has drawn once, and its first showing waits, off the screen again, until the
// page has drawn (a second at most), so that it presents a drawn page, not a blank box.
// In between the hidden page is hidden to WebKit too, and draws no frames nobody sees;
// the bridge holds back its ticks until a showing sends the newest, before the window maps.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/shell/window.hpp"
#include "gtk/bridge.hpp"
#include "gtk/gobject_ptr.hpp"

namespace dw::gtk {

class WebViews;

struct WebWindowConfig {
    std::string label;
    std::string page;  // key of the file table without the leading "/" ("index.html")
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = true;
    bool focusable = true;
    bool closable = true;
    // Once mapped, shrunk and moved as needed to lie inside its monitor's work area (a
    // window made at run time, whose size is meant for a large screen).
    bool fit_work_area = false;
};

class WebWindow final : public Window {
public:
    // Makes the window and starts loading its page; shown at once when `visible`.
    // `on_destroyed` runs on the main thread when GTK destroys the window.
    WebWindow(WebViews& views, WebWindowConfig config, std::function<void(const std::string& label)> on_destroyed);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const override { return config_.label; }
    Expected<bool, std::string> is_visible() override;
    Expected<void, std::string> show() override;
    Expected<void, std::string> hide() override;
    Expected<void, std::string> set_focus() override;
    Expected<PhysicalPosition, std::string> outer_position() override;
    Expected<PhysicalSize, std::string> outer_size() override;
    Expected<void, std::string> set_position(PhysicalPosition position) override;
    Expected<void, std::string> set_inner_size(LogicalSize size) override;
    Expected<std::optional<Monitor>, std::string> current_monitor() override;
    void on_event(std::function<void(WindowEvent&)> handler) override;

    // Asks the window to close, as the window manager's close button does: the event
    // handler may refuse it.
    Expected<void, std::string> close() override;

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    bool active() const;
    // While the page of a window made hidden draws off the screen.
    bool drawing_off_screen() const { return off_screen_ != nullptr; }

private:
    Expected<void, std::string> alive() const;
    int scale() const;
    bool deliver(WindowEvent::Kind kind);
    void apply_size_hints(int width, int height);
    void fit_into_work_area();

    static gboolean delete_requested(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean configured(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data);
    static void destroyed(GtkWidget*, gpointer data);
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data);
    static void page_drawn(GObject* view, GAsyncResult* result, gpointer data);
    static gboolean show_limit_over(gpointer data);
    // Moves the view into a new off-screen window, where WebKit draws it.
    void draw_off_screen();
    // Ends the off-screen drawing once the page has drawn.
    void await_drawing();
    // Moves the view from the off-screen window into its own window.
    void end_drawing_off_screen();
    // Shows the window whose showing waited for the page.
    void finish_show();

    WebWindowConfig config_;
    Bridge& bridge_;
    std::function<void(const std::string&)> on_destroyed_;
    GtkWindow* window_ = nullptr;   // owned by GTK's list of top-levels until destroyed
    WebKitWebView* view_ = nullptr; // owned by the window
    // Holds the view of a window made hidden until its page has drawn once.
    GtkWidget* off_screen_ = nullptr;
    // Cancels the wait for the page's first drawing when the window goes before it ends.
    GObjectPtr<GCancellable> drawing_wait_;
    bool shown_once_ = false;
    // Asked to show (and to take the focus) while the page draws off the screen.
    bool show_pending_ = false;
    bool focus_pending_ = false;
    guint show_limit_ = 0;
    std::function<void(WindowEvent&)> handler_;
    // Asked for and not yet confirmed by the window system.
    std::optional<PhysicalPosition> pending_position_;
    std::optional<PhysicalSize> pending_size_;
};

// Physical-pixel monitor record of a GDK monitor.
Monitor monitor_record(GdkMonitor* monitor);

}  // namespace dw::gtk
