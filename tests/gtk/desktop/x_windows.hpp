// The X windows of another process, as the display shows them, for tests that run the
// program on its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace dw::test {

struct XWindow {
    unsigned long id = 0;
    int x = 0;  // on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool override_redirect = false;  // a menu or another popup
    bool embedded = false;           // an XEmbed client (an icon in a tray host)
    std::string role;                // WM_WINDOW_ROLE
};

// Every window, at any depth, whose _NET_WM_PID is `pid`.
std::vector<XWindow> windows_of_process(Display* x, pid_t pid);

}  // namespace dw::test
