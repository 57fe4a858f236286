// Everything the platform gives the program: the services the commands and the setup
// hook use, and the application handle the driver and pairing threads use. The GTK
// shell implements it on the desktop, FakeShell in the tests; the command bodies never
// reach past it.
#pragma once

#include "desktop/app/app_handle.hpp"
#include "desktop/shell/main_thread.hpp"
#include "desktop/shell/services.hpp"
#include "desktop/shell/tray.hpp"
#include "desktop/shell/window.hpp"

namespace dw {

// AppHandle gives the data folder (the path resolver), notifications, events to the
// pages and the tray icon by id.
class Shell : public AppHandle {
public:
    virtual MainThread& main_thread() = 0;
    virtual WindowManager& windows() = 0;
    virtual Monitors& monitors() = 0;
    virtual TrayHost& trays() = 0;
    virtual Autostart& autostart() = 0;
    virtual UrlOpener& url_opener() = 0;
    virtual ProcessControl& process() = 0;
};

}  // namespace dw
