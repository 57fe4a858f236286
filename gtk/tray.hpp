// The notification-area icon on this desktop.
//
// Where a system-tray host embeds icons (the XEmbed tray of X11 panels), the icon is a
// status icon, which reports clicks with the icon's rectangle. Elsewhere it is an
// Ayatana indicator, which reports neither clicks nor a position: a choice in its menu
// is taken as made where the pointer is. When no host shows the icon within a few
// seconds, `on_no_host` runs once, so that the program never stays invisible.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/shell/main_thread.hpp"
#include "desktop/shell/tray.hpp"

namespace dw::gtk {

struct TrayHostOptions {
    // Where the indicator finds its icon file (an indicator takes icons by file only).
    std::filesystem::path icon_dir;
    std::chrono::milliseconds host_wait{5000};
    std::function<void()> on_no_host;
};

class GtkTray;

class GtkTrayHost final : public TrayHost {
public:
    GtkTrayHost(MainThread& main, TrayHostOptions options);
    ~GtkTrayHost() override;

    Expected<std::shared_ptr<const TrayImage>, std::string> decode_png(std::span<const std::uint8_t> png) override;
    Expected<std::shared_ptr<const TrayMenu>, std::string> create_menu(const std::vector<MenuEntry>& entries) override;
    Expected<void, std::string> create_tray(TrayOptions options) override;

    // The icon made with this id, or null; safe from any thread.
    GtkTray* find(std::string_view id);

private:
    MainThread& main_;
    TrayHostOptions options_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<GtkTray>, std::less<>> trays_;
};

class GtkTray final : public TrayIcon {
public:
    enum class Kind { StatusIcon, Indicator };

    GtkTray(MainThread& main, TrayOptions options, const TrayHostOptions& host);
    ~GtkTray() override;
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    // Any thread: the change is made on the main thread.
    Expected<void, std::string> set_title(std::string_view title) override;

    Kind kind() const { return kind_; }
    // Whether a host shows the icon now. Main thread.
    bool in_tray() const;
    std::string title() const;
    GtkMenu* menu() const;
    // The icon's rectangle in physical pixels; none while no host shows it.
    std::optional<TrayRect> rect() const;

private:
    void build_status_icon();
    void build_indicator(const std::filesystem::path& icon_dir);
    void connect_menu();
    void item_chosen(const std::string& id);
    void icon_event(TrayIconEvent::Kind kind, MouseButton button, ButtonState state);
    void popup_menu();

    static gboolean button_pressed(GObject*, GdkEventButton* event, gpointer data);
    static gboolean button_released(GObject*, GdkEventButton* event, gpointer data);
    static void popup_requested(GObject*, guint button, guint time, gpointer data);
    static void activated(GObject*, gpointer data);
    static void item_activated(GtkMenuItem* item, gpointer data);
    static void connection_changed(GObject*, gboolean connected, gpointer data);
    static gboolean host_wait_over(gpointer data);

    MainThread& main_;
    TrayOptions options_;
    std::function<void()> on_no_host_;
    Kind kind_ = Kind::StatusIcon;
    GObject* icon_ = nullptr;  // the GtkStatusIcon or the AppIndicator, owned
    bool connected_ = false;   // the indicator is registered with a host
    guint wait_source_ = 0;
    mutable std::mutex title_mutex_;
    std::string title_;
};

// Whether an XEmbed system-tray host runs on the default screen.
bool xembed_tray_host_present();

}  // namespace dw::gtk
