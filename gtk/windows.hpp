// The program's windows by label, and the screens they are on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/shell/window.hpp"
#include "gtk/web_window.hpp"

namespace dw::gtk {

class GtkWindows final : public WindowManager {
public:
    explicit GtkWindows(WebViews& views);
    ~GtkWindows() override;

    std::shared_ptr<Window> find(std::string_view label) override;
    Expected<std::shared_ptr<Window>, std::string> create_webview_window(const WebviewWindowOptions& options) override;
    bool focus_stays_with(std::string_view label) override;

    // A window of any configuration (those of the application context included); the
    // label must be free.
    Expected<std::shared_ptr<WebWindow>, std::string> create(WebWindowConfig config);
    std::shared_ptr<WebWindow> find_web(std::string_view label) const;

private:
    WebViews& views_;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
};

class GtkMonitors final : public Monitors {
public:
    Expected<std::optional<Monitor>, std::string> monitor_from_point(double x, double y) override;
};

}  // namespace dw::gtk
