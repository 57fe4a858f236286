#include "ui/native/app_context.hpp"

#include <charconv>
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

bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build_metadata = text.substr(plus + 1);
        if (v.build_metadata.empty()) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = text.substr(dash + 1);
        if (v.pre_release.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto dot1 = text.find('.');
    auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, dot1), v.major) || !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
        !parse_number(text.substr(dot2 + 1), v.patch))
        return std::nullopt;
    return v;
}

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

UpdateTarget current_update_target() {
    UpdateTarget t;
#if defined(_WIN32)
    t.target = "windows";
#else
    t.target = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    t.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    t.arch = "aarch64";
#else
    t.arch = "unknown";
#endif
    t.current_version = kAppVersion;
    return t;
}

std::string fill_update_endpoint(std::string_view endpoint, const UpdateTarget& target) {
    // One pass from left to right, so that a filled-in value is never searched again.
    const std::pair<std::string_view, const std::string*> placeholders[] = {
        {"{{target}}", &target.target}, {"{{arch}}", &target.arch}, {"{{current_version}}", &target.current_version}};
    std::string out;
    while (!endpoint.empty()) {
        bool filled = false;
        for (const auto& [placeholder, value] : placeholders) {
            if (endpoint.starts_with(placeholder)) {
                out += *value;
                endpoint.remove_prefix(placeholder.size());
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += endpoint.front();
            endpoint.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace dw::ui
