#include "ui/native/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dw::ui {
namespace {

struct Windows {
    bool main = false;
    bool reports = false;
};

// The grants as the page-permission table gives them, by module.
std::map<std::string, Windows> expected_grants() {
    const std::map<std::string, std::vector<std::string>> both = {
        {"app", {"name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
                 "register_listener", "remove_listener"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"new", "create_default", "get", "append", "prepend", "insert", "remove", "remove_at", "items",
                  "popup", "text", "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked",
                  "set_accelerator", "set_icon", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu",
                  "set_as_windows_menu"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                  "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                  "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"list", "toggle_devtools", "position", "size"}},
        {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "list",
                    "inner_position", "inner_size", "toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title"}},
    };
    std::map<std::string, Windows> out;
    for (const auto& [module, commands] : both)
        for (const auto& command : commands) out[module + "." + command] = {true, true};
    for (const char* op : {"process.exit", "process.restart", "updater.check", "updater.download",
                           "updater.download_and_install", "updater.install", "window.hide", "window.set_size"})
        out[op] = {true, false};
    for (const char* op : {"window.close", "window.maximize", "window.minimize"}) out[op] = {false, true};
    return out;
}

TEST(PagePermissions, GrantsExactlyTheTableToEachWindow) {
    const auto& store = page_permissions();
    auto expected = expected_grants();
    for (const auto& [op, windows] : expected) {
        EXPECT_EQ(store.allowed("main", op), windows.main) << op << " from main";
        EXPECT_EQ(store.allowed("reports", op), windows.reports) << op << " from reports";
    }
    std::set<std::string> stored;
    int grants = 0;
    for (const auto& entry : store.allowed_operations()) {
        stored.insert(std::string(entry.operation));
        grants += static_cast<int>(entry.grants.size());
        ASSERT_FALSE(entry.grants.empty());
        EXPECT_EQ(entry.grants.front().window, expected[std::string(entry.operation)].main ? "main" : "reports");
        for (const auto& grant : entry.grants) {
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_EQ(grant.origin, PageOrigin::embedded_pages);
        }
    }
    std::set<std::string> expected_ops;
    for (const auto& [op, windows] : expected) expected_ops.insert(op);
    EXPECT_EQ(stored, expected_ops);
    EXPECT_EQ(stored.size(), 105u);
    EXPECT_EQ(grants, 199);
}

TEST(PagePermissions, RefusesWhatTheStoreDoesNotGrant) {
    struct Case {
        const char* label;
        const char* operation;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "window.hide", true},          {"main", "window.set_size", true},
        {"reports", "window.hide", false},      {"reports", "window.set_size", false},
        {"reports", "window.close", true},      {"main", "window.close", false},
        {"main", "window.show", false},         {"reports", "window.show", false},
        {"main", "window.set_focus", false},    {"reports", "window.set_focus", false},
        {"main", "window.set_position", false}, {"main", "window.set_always_on_top", false},
        {"main", "updater.check", true},        {"reports", "updater.check", false},
        {"main", "process.restart", true},      {"reports", "process.restart", false},
        {"main", "notification.notify", false}, {"main", "positioner.move_window", false},
        {"main", "autostart.enable", false},    {"reports", "autostart.is_enabled", false},
        {"main", "get_status", false},          {"other", "app.version", false},
        {"", "app.version", false},             {"mai", "window.hide", false},
        {"main*", "window.hide", false},        {"MAIN", "window.hide", false},
    };
    for (const auto& c : cases) EXPECT_EQ(page_permissions().allowed(c.label, c.operation), c.allowed)
                                    << c.label << " " << c.operation;
}

TEST(PagePermissions, NoGrantAppliesToAPageFromAnotherOrigin) {
    EXPECT_TRUE(page_permissions().allowed("main", "app.version", PageOrigin::embedded_pages));
    EXPECT_FALSE(page_permissions().allowed("main", "app.version", PageOrigin::other));
    EXPECT_FALSE(page_permissions().allowed("reports", "window.close", PageOrigin::other));
}

TEST(PagePermissions, OpenerOpensMailTelAndWebAddressesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"mailto:someone@duskwatch.example", true},
        {"tel:+15551234", true},
        {"http://127.0.0.1:8787/pair", true},
        {"https://duskwatch.example/wall?utm_medium=app", true},
        {"https://", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"duskwatch://localhost/index.html", false},
        {"ftp://duskwatch.example/", false},
        {" https://duskwatch.example", false},
        {"httpx://duskwatch.example", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(page_permissions().opener_allows(url), allowed) << url;

    const Scope* scope = page_permissions().global_scope("opener");
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->allow.size(), 4u);
    EXPECT_TRUE(scope->deny.empty());
    EXPECT_EQ(page_permissions().global_scopes().size(), 1u);
}

TEST(PagePermissions, GlobMatchesStarsOnly) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},      {"main", "mains", false},   {"tel:*", "tel:", true},
        {"tel:*", "tel:123", true},  {"tel:*", "te", false},     {"*x*y", "axbxcy", true},
        {"*x*y", "axbxc", false},    {"a?c", "abc", false},      {"", "", true},
        {"*", "", true},             {"**", "anything", true},   {"https://*", "http://x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace dw::ui
