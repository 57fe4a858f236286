// Real input through the X server's test extension: what a user's mouse and keyboard
// send, delivered to whatever window is under the pointer or has the focus.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

// Xlib's display, without Xlib's macros in every test.
typedef struct _XDisplay Display;

namespace dw::test {

enum Modifier : unsigned { kCtrl = 1, kShift = 2, kAlt = 4 };

void move_pointer(Display* x, int px, int py);
// Presses and releases `button` at the point with the modifier keys held.
void click(Display* x, int px, int py, unsigned button = 1, unsigned modifiers = 0);
void press_key(Display* x, const char* keysym_name);

struct ScreenPoint {
    int x = 0;
    int y = 0;
};
// The middle of the element `selector` of the view's page, on the screen.
std::optional<ScreenPoint> element_center(WebKitWebView* view, const std::string& selector);
// The middle of a widget (a menu item), on the screen.
std::optional<ScreenPoint> widget_center(GtkWidget* widget);

}  // namespace dw::test
