#include "gtk/web_views.hpp"

#include <cstdio>

#include "gtk/navigation_policy.hpp"
#include "gtk/page_scheme.hpp"
#include "gtk/stop_signals.hpp"

namespace dw::gtk {
namespace {

// At document start the root element exists; the page's sheet reads the class.
constexpr const char* kOpaqueScript = "document.documentElement.classList.add('opaque-window');";

NavigationRequest request_of(WebKitNavigationAction* action, bool new_window) {
    NavigationRequest r;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) r.uri = uri;
    r.new_window = new_window;
    r.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    r.mouse_button = webkit_navigation_action_get_mouse_button(action);
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    r.ctrl = modifiers & GDK_CONTROL_MASK;
    r.shift = modifiers & GDK_SHIFT_MASK;
    r.alt = modifiers & GDK_MOD1_MASK;
    r.meta = modifiers & (GDK_META_MASK | GDK_SUPER_MASK);
    return r;
}

}  // namespace

WebViews::WebViews(WebViewsOptions options, Bridge& bridge, UrlOpener& opener)
    : options_(std::move(options)),
      bridge_(bridge),
      opener_(opener),
      context_(GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral())) {
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context_.get(), options_.pages);
}

WebKitWebView* WebViews::create(const std::string& label, bool transparent) {
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (options_.acceleration) webkit_settings_set_hardware_acceleration_policy(settings, *options_.acceleration);
    if (transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else {
        const std::string origin_pattern = std::string(kPageOrigin) + "/*";
        const char* allow[] = {origin_pattern.c_str(), nullptr};
        WebKitUserScript* script = webkit_user_script_new(kOpaqueScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }

    bridge_.attach(view, content.get(), label, options_.page_script ? options_.page_script(label) : std::string());
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(create_requested), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(context_menu), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(process_ended), nullptr);
    return view;
}

gboolean WebViews::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto& self = *static_cast<WebViews*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Only what a view can show: nothing is ever downloaded.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const NavigationRequest request =
        request_of(webkit_navigation_policy_decision_get_navigation_action(navigation),
                   type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    switch (decide_navigation(request)) {
        case NavigationVerdict::Allow:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::OpenOutside:
            webkit_policy_decision_ignore(decision);
            if (auto opened = self.opener_.open_url(request.uri); !opened)
                std::fprintf(stderr, "Failed to open URL: %s\n", opened.error().c_str());
            break;
        case NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

GtkWidget* WebViews::create_requested(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean WebViews::context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    return static_cast<WebViews*>(data)->options_.developer_tools ? FALSE : TRUE;
}

void WebViews::process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    // Ctrl-C in a terminal reaches the web processes too, as the program stops.
    if (program_ending()) return;
    const char* uri = webkit_web_view_get_uri(view);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it passed its memory limit"
                                                                           : "the program ended it";
    std::fprintf(stderr, "page %s: its web process ended: %s\n", uri ? uri : "(none)", why);
}

}  // namespace dw::gtk
