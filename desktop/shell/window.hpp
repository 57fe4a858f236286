// The program's windows and the screens they are on. Every call is made on the main
// thread; a worker that needs a window posts its work there (call_on_main).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "desktop/shell/geometry.hpp"

namespace dw {

// What a window tells its handler.
class WindowEvent {
public:
    enum class Kind {
        CloseRequested,  // the user asked to close it (Alt+F4, the window manager)
        Focused,         // it took the keyboard focus
        FocusLost,       // it lost the keyboard focus
        Other,           // moved, resized, scale changed, ...
    };

    explicit WindowEvent(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // For a close request: the window stays open.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

private:
    Kind kind_;
    bool close_prevented_ = false;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Expected<bool, std::string> is_visible() = 0;
    virtual Expected<void, std::string> show() = 0;
    virtual Expected<void, std::string> hide() = 0;
    // Closes the window for good, as the user's close button does; its handler may refuse.
    virtual Expected<void, std::string> close() = 0;
    // Raises the window and gives it the keyboard focus.
    virtual Expected<void, std::string> set_focus() = 0;
    // The outer top-left corner and outer size, frame included.
    virtual Expected<PhysicalPosition, std::string> outer_position() = 0;
    virtual Expected<PhysicalSize, std::string> outer_size() = 0;
    virtual Expected<void, std::string> set_position(PhysicalPosition position) = 0;
    virtual Expected<void, std::string> set_inner_size(LogicalSize size) = 0;
    // The monitor the window is on now; none when the shell cannot tell.
    virtual Expected<std::optional<Monitor>, std::string> current_monitor() = 0;
    // Installs the window's event handler, replacing any earlier one; it runs on the
    // main thread.
    virtual void on_event(std::function<void(WindowEvent&)> handler) = 0;
};

// A web-view window made at run time, showing one of the embedded pages.
struct WebviewWindowOptions {
    std::string label;
    std::string page;  // key of the embedded file table ("reports.html")
    std::string title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
};

class WindowManager {
public:
    virtual ~WindowManager() = default;
    // The window with exactly this label, or null.
    virtual std::shared_ptr<Window> find(std::string_view label) = 0;
    // Creates and shows the window; the label must not be in use.
    virtual Expected<std::shared_ptr<Window>, std::string> create_webview_window(const WebviewWindowOptions& options) = 0;
    // Whether the keyboard focus is still with the window labelled `label`: the window
    // itself, or a popup it opened (a select list, a context menu) or one that belongs to
    // no window (the tray's menu). Another window of the program having it does not count.
    virtual bool focus_stays_with(std::string_view label) = 0;
};

class Monitors {
public:
    virtual ~Monitors() = default;
    // The monitor whose bounds hold the point (physical pixels), or none.
    virtual Expected<std::optional<Monitor>, std::string> monitor_from_point(double x, double y) = 0;
};

}  // namespace dw
