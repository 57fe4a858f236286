#include "gtk/render_policy.hpp"

#include <cstdlib>
#include <string_view>

// Last: Xlib defines macros (Bool, None, Status) that clash with names above.
#include <gdk/gdkx.h>

namespace dw::gtk {
namespace {

bool has_extension(Display* x, const char* name) {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(x, name, &opcode, &event, &error) != 0;
}

bool software_asked() {
    const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (!v) return false;
    const std::string_view value(v);
    return !value.empty() && value != "0" && value != "false";
}

}  // namespace

std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy(const DisplayOffer& offer) {
    if (offer.software_forced || (offer.x11 && !offer.direct_rendering)) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    return std::nullopt;
}

DisplayOffer display_offer(GdkDisplay* display) {
    DisplayOffer offer;
    offer.software_forced = software_asked();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        offer.x11 = true;
        Display* x = gdk_x11_display_get_xdisplay(display);
        offer.direct_rendering = has_extension(x, "DRI3") || has_extension(x, "DRI2");
    }
    return offer;
}

}  // namespace dw::gtk
