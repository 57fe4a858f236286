// The application context: what the shell needs before it opens a window.
//
// Who the application is, the one window that exists from the start ("main", the
// popover), where its pages come from, which shell operations each window may call, how
// the updater finds and checks updates, the default window icon and the package
// information. Every value is a constant; the context is built once at start-up (on the
// builder thread, see context_builder_thread.hpp) and never changed afterwards. The
// reports window, the tray icon and its menu are made at run time and are not in here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/product.hpp"
#include "ui/native/page_table.hpp"
#include "ui/native/permissions.hpp"
#include "ui/native/window_icon.hpp"

namespace dw::ui {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

enum class WindowEffectState { follows_window_active_state, active, inactive };

struct WindowEffects {
    std::vector<std::string> effects;
    WindowEffectState state = WindowEffectState::follows_window_active_state;
    std::optional<double> radius;
    std::optional<std::uint32_t> color;  // 0xRRGGBBAA
    bool operator==(const WindowEffects&) const = default;
};

struct WindowConfig {
    std::string label;
    std::string url;  // a page of the embedded files
    std::string title;
    bool create = true;  // made by the shell at start-up
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<LogicalPosition> position;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool focus = true;
    bool focusable = true;
    std::optional<WindowEffects> effects;
    bool operator==(const WindowConfig&) const = default;
};

struct UpdaterConfig {
    // Each with the placeholders {{target}}, {{arch}} and {{current_version}}.
    std::vector<std::string> endpoints;
    // The base64 form of a minisign public-key file.
    std::string public_key;
};

struct SecurityConfig {
    std::string content_security_policy;  // sent with every page response
};

struct BundleConfig {
    std::vector<std::string> icons;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BundleConfig bundle;
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfig config;
    const PageAssets* pages = nullptr;
    RgbaImage default_window_icon{};
    std::optional<RgbaImage> app_icon;   // none
    std::optional<RgbaImage> tray_icon;  // none
    PackageInfo package;
    const PermissionStore* permissions = nullptr;
    // The shell's optional page-global interface scripts stay off: the pages carry the
    // bridge code they need in their own scripts.
    bool global_page_interface = false;
};

// Builds the context around the embedded file table. Throws std::invalid_argument only
// if a constant of this build is malformed (the version text).
AppContext build_app_context(const PageAssets& pages);

}  // namespace dw::ui
