#include "ui/native/app_context.hpp"

#include <stdexcept>

#include "ui/native/page_response.hpp"

#ifndef DW_DEFAULT_SERVER_URL
#error "DW_DEFAULT_SERVER_URL comes from core's build settings"
#endif
#ifndef DW_UPDATER_PUBLIC_KEY
#error "DW_UPDATER_PUBLIC_KEY comes from the build settings"
#endif

namespace dw::ui {
namespace {

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Duskwatch";  // not shown: the popover has no title bar
    w.create = true;
    w.inner_size = {320, 480};
    w.min_inner_size = LogicalSize{320, 200};
    w.max_inner_size = std::nullopt;
    w.position = std::nullopt;  // placed beside the tray icon at run time
    w.center = false;
    w.resizable = false;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.fullscreen = false;
    w.visible = false;
    w.decorations = false;
    w.transparent = true;  // the page paints its own panel
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.shadow = true;
    w.focus = true;
    w.focusable = true;
    w.effects = WindowEffects{{"popover"}, WindowEffectState::active, 12.0, std::nullopt};
    return w;
}

}  // namespace

AppContext build_app_context(const PageAssets& pages) {
    AppContext context;
    AppConfig& config = context.config;
    config.product_name = kProductName;
    config.version = kAppVersion;
    config.identifier = kAppIdentifier;
    config.windows = {main_window()};
    config.security.content_security_policy = kPagePolicy;
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.updater.endpoints = {std::string(DW_DEFAULT_SERVER_URL) +
                                "/v1/updates/{{target}}/{{arch}}/{{current_version}}"};
    config.updater.public_key = DW_UPDATER_PUBLIC_KEY;

    context.pages = &pages;
    context.default_window_icon = default_window_icon();

    auto version = parse_semantic_version(kAppVersion);
    if (!version) throw std::invalid_argument("the package version is no semantic version");
    context.package = {std::string(kProductName), *version, "", "", "dusk-watch-desktop"};
    context.permissions = &page_permissions();
    return context;
}

}  // namespace dw::ui
