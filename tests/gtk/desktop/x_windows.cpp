#include "tests/gtk/desktop/x_windows.hpp"

// Last: Xlib defines macros (None, Bool) that clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace dw::test {
namespace {

bool cardinal(Display* x, Window w, Atom property, unsigned long& value) {
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(x, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                        Success &&
                    items == 1 && format == 32;
    if (ok) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return ok;
}

bool has_property(Display* x, Window w, Atom property) {
    int count = 0;
    Atom* atoms = XListProperties(x, w, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || atoms[i] == property;
    if (atoms) XFree(atoms);
    return found;
}

std::string text_property(Display* x, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x, w, property, 0, 256, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return text;
}

void collect(Display* x, Window w, pid_t pid, Atom wm_pid, Atom xembed, Atom role, std::vector<XWindow>& out) {
    unsigned long owner = 0;
    if (cardinal(x, w, wm_pid, owner) && owner == static_cast<unsigned long>(pid)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, w, &a)) {
            XWindow info;
            info.id = w;
            Window child;
            XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &info.x, &info.y, &child);
            info.width = a.width;
            info.height = a.height;
            info.viewable = a.map_state == IsViewable;
            info.override_redirect = a.override_redirect;
            info.embedded = has_property(x, w, xembed);
            info.role = text_property(x, w, role);
            out.push_back(info);
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) collect(x, children[i], pid, wm_pid, xembed, role, out);
    if (children) XFree(children);
}

}  // namespace

std::vector<XWindow> windows_of_process(Display* x, pid_t pid) {
    std::vector<XWindow> out;
    // A window that goes away between two requests is passed over, not fatal.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XGrabServer(x);  // a tree that does not change while it is walked
    collect(x, DefaultRootWindow(x), pid, XInternAtom(x, "_NET_WM_PID", False), XInternAtom(x, "_XEMBED_INFO", False),
            XInternAtom(x, "WM_WINDOW_ROLE", False), out);
    XUngrabServer(x);
    XSync(x, False);
    XSetErrorHandler(previous);
    return out;
}

}  // namespace dw::test
