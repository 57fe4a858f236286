#include "ui/native/permissions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/diagnostic_text.hpp"

namespace dw::ui {
namespace {

constexpr Grant kBoth[] = {{"main", {}}, {"reports", {}}};
constexpr Grant kMainOnly[] = {{"main", {}}};
constexpr Grant kReportsOnly[] = {{"reports", {}}};

// Every operation the pages' windows may call, by module and command. The pages use only
// app.version, event.listen and event.unlisten, window.set_size, window.hide and
// window.close, the updater's check, download and install, and process.restart.
constexpr OperationGrants kAllowed[] = {
    {"app.bundle_type", kBoth},
    {"app.identifier", kBoth},
    {"app.name", kBoth},
    {"app.register_listener", kBoth},
    {"app.remove_listener", kBoth},
    {"app.shell_version", kBoth},
    {"app.supports_multiple_windows", kBoth},
    {"app.version", kBoth},
    {"event.emit", kBoth},
    {"event.emit_to", kBoth},
    {"event.listen", kBoth},
    {"event.unlisten", kBoth},
    {"image.from_bytes", kBoth},
    {"image.from_path", kBoth},
    {"image.new", kBoth},
    {"image.rgba", kBoth},
    {"image.size", kBoth},
    {"menu.append", kBoth},
    {"menu.create_default", kBoth},
    {"menu.get", kBoth},
    {"menu.insert", kBoth},
    {"menu.is_checked", kBoth},
    {"menu.is_enabled", kBoth},
    {"menu.items", kBoth},
    {"menu.new", kBoth},
    {"menu.popup", kBoth},
    {"menu.prepend", kBoth},
    {"menu.remove", kBoth},
    {"menu.remove_at", kBoth},
    {"menu.set_accelerator", kBoth},
    {"menu.set_as_app_menu", kBoth},
    {"menu.set_as_help_menu", kBoth},
    {"menu.set_as_window_menu", kBoth},
    {"menu.set_as_windows_menu", kBoth},
    {"menu.set_checked", kBoth},
    {"menu.set_enabled", kBoth},
    {"menu.set_icon", kBoth},
    {"menu.set_text", kBoth},
    {"menu.text", kBoth},
    {"opener.open_url", kBoth},
    {"opener.reveal_item_in_dir", kBoth},
    {"path.basename", kBoth},
    {"path.dirname", kBoth},
    {"path.extname", kBoth},
    {"path.is_absolute", kBoth},
    {"path.join", kBoth},
    {"path.normalize", kBoth},
    {"path.resolve", kBoth},
    {"path.resolve_directory", kBoth},
    {"process.exit", kMainOnly},
    {"process.restart", kMainOnly},
    {"resources.close", kBoth},
    {"tray.get_by_id", kBoth},
    {"tray.new", kBoth},
    {"tray.remove_by_id", kBoth},
    {"tray.set_icon", kBoth},
    {"tray.set_icon_as_template", kBoth},
    {"tray.set_icon_with_as_template", kBoth},
    {"tray.set_menu", kBoth},
    {"tray.set_show_menu_on_left_click", kBoth},
    {"tray.set_temp_dir_path", kBoth},
    {"tray.set_title", kBoth},
    {"tray.set_tooltip", kBoth},
    {"tray.set_visible", kBoth},
    {"updater.check", kMainOnly},
    {"updater.download", kMainOnly},
    {"updater.download_and_install", kMainOnly},
    {"updater.install", kMainOnly},
    {"webview.list", kBoth},
    {"webview.position", kBoth},
    {"webview.size", kBoth},
    {"webview.toggle_devtools", kBoth},
    {"window.activity_name", kBoth},
    {"window.available_monitors", kBoth},
    {"window.close", kReportsOnly},
    {"window.current_monitor", kBoth},
    {"window.cursor_position", kBoth},
    {"window.hide", kMainOnly},
    {"window.inner_position", kBoth},
    {"window.inner_size", kBoth},
    {"window.is_always_on_top", kBoth},
    {"window.is_closable", kBoth},
    {"window.is_decorated", kBoth},
    {"window.is_enabled", kBoth},
    {"window.is_focused", kBoth},
    {"window.is_fullscreen", kBoth},
    {"window.is_maximizable", kBoth},
    {"window.is_maximized", kBoth},
    {"window.is_minimizable", kBoth},
    {"window.is_minimized", kBoth},
    {"window.is_resizable", kBoth},
    {"window.is_visible", kBoth},
    {"window.list", kBoth},
    {"window.maximize", kReportsOnly},
    {"window.minimize", kReportsOnly},
    {"window.monitor_from_point", kBoth},
    {"window.outer_position", kBoth},
    {"window.outer_size", kBoth},
    {"window.primary_monitor", kBoth},
    {"window.scale_factor", kBoth},
    {"window.scene_identifier", kBoth},
    {"window.set_size", kMainOnly},
    {"window.theme", kBoth},
    {"window.title", kBoth},
    {"window.toggle_maximize", kBoth},
};

static_assert(std::ranges::adjacent_find(kAllowed, std::ranges::greater_equal{}, &OperationGrants::operation) ==
                  std::ranges::end(kAllowed),
              "operations must be sorted by key, each once");

constexpr UrlPattern kOpenerAllow[] = {{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}};
constexpr ModuleScope kGlobalScopes[] = {{"opener", {kOpenerAllow, {}}}};

constexpr PermissionStore kStore(kAllowed, kGlobalScopes);

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy matching with backtracking to the last star: linear in practice.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool PermissionStore::allowed(std::string_view label, std::string_view operation, PageOrigin origin) const {
    auto it = std::ranges::lower_bound(allowed_, operation, {}, &OperationGrants::operation);
    if (it == allowed_.end() || it->operation != operation) return false;
    return std::ranges::any_of(it->grants, [&](const Grant& grant) {
        return grant.origin == origin && grant.webviews.empty() && glob_match(grant.window, label);
    });
}

const Scope* PermissionStore::global_scope(std::string_view module) const {
    auto it = std::ranges::find(global_, module, &ModuleScope::module);
    return it == global_.end() ? nullptr : &it->scope;
}

bool PermissionStore::opener_allows(std::string_view url) const {
    const Scope* scope = global_scope("opener");
    if (!scope) return false;
    auto matches = [&](const UrlPattern& pattern) { return glob_match(pattern.url, url); };
    return std::ranges::any_of(scope->allow, matches) && std::ranges::none_of(scope->deny, matches);
}

const PermissionStore& page_permissions() { return kStore; }

std::string refusal_text(std::string_view label, std::string_view operation) {
    // The operation's name is the page's: echoed as command names are.
    return fmt::format("{} not allowed on window \"{}\"", echoed_name(operation), echoed_name(label));
}

std::string opener_refusal_text(std::string_view url) {
    return fmt::format("{} is not allowed by the URL opener's scope", one_line(url));
}

}  // namespace dw::ui
