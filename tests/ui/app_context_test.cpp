#include "ui/native/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "ui/native/page_response.hpp"

namespace dw::ui {
namespace {

std::string text(bool b) { return b ? "yes" : "no"; }
std::string text(const LogicalSize& s) {
    std::ostringstream out;
    out << s.width << " x " << s.height;
    return out.str();
}
template <class T>
std::string text(const std::optional<T>& v) {
    return v ? text(*v) : "none";
}
std::string text(const std::optional<LogicalPosition>& p) {
    return p ? std::to_string(p->x) + "," + std::to_string(p->y) : "none";
}
std::string text(const std::optional<WindowEffects>& e) {
    if (!e) return "none";
    std::ostringstream out;
    for (const auto& name : e->effects) out << name << ' ';
    out << (e->state == WindowEffectState::active ? "active" : "other") << " radius "
        << (e->radius ? std::to_string(static_cast<int>(*e->radius)) : "none") << " color "
        << (e->color ? "set" : "none");
    return out.str();
}

TEST(AppContext, ValuesAndTheMainWindow) {
    auto context = build_app_context(embedded_page_assets());
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowConfig& w = context.config.windows[0];
    const auto& p = context.package;

    struct Row {
        const char* property;
        std::string value;
        std::string expected;
    };
    const Row table[] = {
        {"product name", context.config.product_name, "Duskwatch"},
        {"version", context.config.version, "0.1.7"},
        {"identifier", context.config.identifier, "example.duskwatch"},
        {"security policy", context.config.security.content_security_policy, std::string(kPagePolicy)},
        {"package name", p.name, "Duskwatch"},
        {"package version", std::to_string(p.version.major) + "." + std::to_string(p.version.minor) + "." +
                                 std::to_string(p.version.patch) + "|" + p.version.pre_release + "|" +
                                 p.version.build_metadata, "0.1.7||"},
        {"authors", p.authors, ""},
        {"description", p.description, ""},
        {"package id", p.package_name, "dusk-watch-desktop"},
        {"label", w.label, "main"},
        {"page", w.url, "index.html"},
        {"title", w.title, "Duskwatch"},
        {"created at start", text(w.create), "yes"},
        {"inner size", text(w.inner_size), "320 x 480"},
        {"minimum size", text(w.min_inner_size), "320 x 200"},
        {"maximum size", text(w.max_inner_size), "none"},
        {"position", text(w.position), "none"},
        {"centred", text(w.center), "no"},
        {"resizable", text(w.resizable), "no"},
        {"maximizable", text(w.maximizable), "yes"},
        {"minimizable", text(w.minimizable), "yes"},
        {"closable", text(w.closable), "yes"},
        {"full screen", text(w.fullscreen), "no"},
        {"visible at start", text(w.visible), "no"},
        {"decorations", text(w.decorations), "no"},
        {"transparent", text(w.transparent), "yes"},
        {"always on top", text(w.always_on_top), "yes"},
        {"shown in the taskbar", text(!w.skip_taskbar), "no"},
        {"drop shadow", text(w.shadow), "yes"},
        {"focused when created", text(w.focus), "yes"},
        {"can take focus", text(w.focusable), "yes"},
        {"window effect", text(w.effects), "popover active radius 12 color none"},
    };
    for (const auto& row : table) EXPECT_EQ(row.value, row.expected) << row.property;

    EXPECT_EQ(context.pages, &embedded_page_assets());
    EXPECT_EQ(context.permissions, &page_permissions());
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.tray_icon);
    EXPECT_FALSE(context.global_page_interface);
    EXPECT_EQ(context.config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppContext, PublicKeyIsAMinisignPublicKeyFile) {
    ASSERT_GE(sodium_init(), 0);
    const std::string& key = build_app_context(embedded_page_assets()).config.updater.public_key;
    ASSERT_EQ(key.size(), 152u);
    std::string file(key.size(), '\0');
    std::size_t size = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), key.data(), key.size(),
                                nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    file.resize(size);
    ASSERT_EQ(file.rfind("untrusted comment: ", 0), 0u);
    auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::string line = file.substr(newline + 1);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    unsigned char raw[64];
    std::size_t raw_size = 0;
    ASSERT_EQ(sodium_base642bin(raw, sizeof raw, line.data(), line.size(), nullptr, &raw_size, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    EXPECT_EQ(raw_size, 2u + 8u + crypto_sign_PUBLICKEYBYTES);
    EXPECT_EQ(raw[0], 'E');
    EXPECT_EQ(raw[1], 'd');
}

TEST(AppContext, DefaultWindowIconIsTheBrandMark) {
    RgbaImage icon = build_app_context(embedded_page_assets()).default_window_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto pixel = [&](int x, int y) {
        const auto* p = &icon.rgba[(y * 32 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);                                   // outside the rounded tile
    EXPECT_EQ(pixel(6, 6), (std::array<int, 4>{0x16, 0x1B, 0x36, 255}));  // night tile
    EXPECT_EQ(pixel(10, 18), (std::array<int, 4>{0xF2, 0xA5, 0x16, 255}));  // crescent
    EXPECT_EQ(pixel(20, 12), (std::array<int, 4>{0x16, 0x1B, 0x36, 255}));  // cut out of the crescent
}

}  // namespace
}  // namespace dw::ui
