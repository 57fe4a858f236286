// Makes the web views of the program's windows: one web context serving the program's
// scheme (nothing kept on disk: the pages store nothing), and per view its own content
// manager with the bridge, the navigation lock, no new windows, and no context menu or
// developer tools in a release build. A view that is not transparent tells its page so
// (the class "opaque-window" on the root element): the page then draws no backdrop blur,
// which would show only its own background.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/services.hpp"
#include "gtk/bridge.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/page_scheme.hpp"

namespace dw::gtk {

struct WebViewsOptions {
    PageSource pages;
    // The page side of the bridge for a window's label, injected into every page.
    std::function<std::string(std::string_view label)> page_script;
    bool developer_tools = false;   // context menu and inspector
    // WebKit's hardware-acceleration policy for every view; none: WebKit's default.
    std::optional<WebKitHardwareAccelerationPolicy> acceleration;
};

class WebViews {
public:
    WebViews(WebViewsOptions options, Bridge& bridge, UrlOpener& opener);

    // A new view (a floating reference, for a container) for the window `label`, with
    // a transparent background when `transparent`. It loads nothing yet.
    WebKitWebView* create(const std::string& label, bool transparent);
    // The bridge the views are attached to.
    Bridge& bridge() const { return bridge_; }

private:
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
    static GtkWidget* create_requested(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data);
    static void process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);

    WebViewsOptions options_;
    Bridge& bridge_;
    UrlOpener& opener_;
    GObjectPtr<WebKitWebContext> context_;
};

}  // namespace dw::gtk
