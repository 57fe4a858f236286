#include "tests/gtk/support/input.hpp"

#include <gtk/gtk.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "tests/gtk/support/gtk_shell_fixture.hpp"

// Last: Xlib defines macros (None, Bool) that clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace dw::test {
namespace {

std::vector<KeyCode> modifier_keys(Display* x, unsigned modifiers) {
    std::vector<KeyCode> keys;
    if (modifiers & kCtrl) keys.push_back(XKeysymToKeycode(x, XStringToKeysym("Control_L")));
    if (modifiers & kShift) keys.push_back(XKeysymToKeycode(x, XStringToKeysym("Shift_L")));
    if (modifiers & kAlt) keys.push_back(XKeysymToKeycode(x, XStringToKeysym("Alt_L")));
    return keys;
}

}  // namespace

void move_pointer(Display* x, int px, int py) {
    XTestFakeMotionEvent(x, DefaultScreen(x), px, py, CurrentTime);
    XSync(x, False);
}

void click(Display* x, int px, int py, unsigned button, unsigned modifiers) {
    move_pointer(x, px, py);
    const auto keys = modifier_keys(x, modifiers);
    for (KeyCode k : keys) XTestFakeKeyEvent(x, k, True, CurrentTime);
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) XTestFakeKeyEvent(x, *k, False, CurrentTime);
    XSync(x, False);
}

void press_key(Display* x, const char* keysym_name) {
    const KeyCode k = XKeysymToKeycode(x, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(x, k, True, CurrentTime);
    XTestFakeKeyEvent(x, k, False, CurrentTime);
    XSync(x, False);
}

std::optional<ScreenPoint> widget_center(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return std::nullopt;
    int ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    if (gtk_widget_get_has_window(widget)) a.x = a.y = 0;
    return ScreenPoint{ox + a.x + a.width / 2, oy + a.y + a.height / 2};
}

std::optional<ScreenPoint> element_center(WebKitWebView* view, const std::string& selector) {
    const std::string script = "const r = document.querySelector(" + nlohmann::json(selector).dump() +
                               ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                               "Math.round(r.top + r.height / 2)];";
    auto point = nlohmann::json::parse(run_in_page(view, script), nullptr, false);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    if (!point.is_array() || point.size() != 2 || !window) return std::nullopt;
    int ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view), &a);
    if (gtk_widget_get_has_window(GTK_WIDGET(view))) a.x = a.y = 0;
    return ScreenPoint{ox + a.x + point[0].get<int>(), oy + a.y + point[1].get<int>()};
}

}  // namespace dw::test
