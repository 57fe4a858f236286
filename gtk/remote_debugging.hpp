// WebKit's remote inspector, which a release build keeps closed: any local user who can
// reach its port could run script in the pages and so call every program command.
#pragma once

namespace dw::gtk {

// Removes every WEBKIT_INSPECTOR* variable from this process's environment, so that
// neither the web context nor the web processes it starts open an inspector server.
// Call it before any thread and before the first web view exists.
void close_remote_inspector();

}  // namespace dw::gtk
