// How the web views render on this display. Where the display offers no direct rendering
// (an X server without DRI, as Xvfb or a remote display), WebKit's compositing runs on a
// software GL and costs many times its plain painting for every animation frame; there
// the views paint without it. Elsewhere WebKit keeps its own choice.
#pragma once

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace dw::gtk {

struct DisplayOffer {
    bool x11 = false;
    bool direct_rendering = false;  // an X server offering DRI2 or DRI3
    bool software_forced = false;   // LIBGL_ALWAYS_SOFTWARE asks Mesa for software GL
};

// The views' policy; none: WebKit's default.
std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy(const DisplayOffer& offer);

// What `display` (X11 or another backend) offers, with the environment's word on GL.
DisplayOffer display_offer(GdkDisplay* display);

}  // namespace dw::gtk
