#include "gtk/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <utility>

#include "gtk/gobject_ptr.hpp"

// Last: Xlib defines macros (Bool, None, Status) that clash with names above.
#include <gdk/gdkx.h>

// GtkStatusIcon is the one GTK 3 API for XEmbed trays; it is marked deprecated there.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace dw::gtk {
namespace {

constexpr const char* kItemIdKey = "dw-menu-item-id";

class PixbufImage final : public TrayImage {
public:
    explicit PixbufImage(GObjectPtr<GdkPixbuf> pixbuf) : pixbuf(std::move(pixbuf)) {}
    GObjectPtr<GdkPixbuf> pixbuf;
};

class GtkTrayMenu final : public TrayMenu {
public:
    explicit GtkTrayMenu(GtkMenu* menu) : menu(GTK_MENU(g_object_ref_sink(menu))) {}
    ~GtkTrayMenu() override {
        gtk_widget_destroy(GTK_WIDGET(menu));
        g_object_unref(menu);
    }
    GtkMenu* menu;
};

GtkMenu* menu_of(const TrayOptions& options) {
    auto* menu = dynamic_cast<const GtkTrayMenu*>(options.menu.get());
    return menu ? menu->menu : nullptr;
}

GdkPixbuf* pixbuf_of(const TrayOptions& options) {
    auto* image = dynamic_cast<const PixbufImage*>(options.image.get());
    return image ? image->pixbuf.get() : nullptr;
}

MouseButton button_of(guint button) {
    switch (button) {
        case 2: return MouseButton::Middle;
        case 3: return MouseButton::Right;
        default: return MouseButton::Left;
    }
}

int screen_scale() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen ? std::max(1, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen))) : 1;
}

}  // namespace

bool xembed_tray_host_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

// --- host ----------------------------------------------------------------------------

GtkTrayHost::GtkTrayHost(MainThread& main, TrayHostOptions options) : main_(main), options_(std::move(options)) {}

GtkTrayHost::~GtkTrayHost() = default;

Expected<std::shared_ptr<const TrayImage>, std::string> GtkTrayHost::decode_png(std::span<const std::uint8_t> png) {
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GError* raw = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw) ||
        !gdk_pixbuf_loader_close(loader.get(), &raw)) {
        GErrorPtr error(raw);
        return unexpected("the tray image does not decode: " + error_text(error.get()));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return unexpected(std::string("the tray image does not decode"));
    return std::shared_ptr<const TrayImage>(std::make_shared<PixbufImage>(GObjectPtr<GdkPixbuf>::retain(pixbuf)));
}

Expected<std::shared_ptr<const TrayMenu>, std::string> GtkTrayHost::create_menu(const std::vector<MenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.separator) {
            g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
            gtk_widget_set_sensitive(item, entry.enabled);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return std::shared_ptr<const TrayMenu>(std::make_shared<GtkTrayMenu>(GTK_MENU(menu)));
}

Expected<void, std::string> GtkTrayHost::create_tray(TrayOptions options) {
    std::lock_guard lock(mutex_);
    if (trays_.contains(options.id)) return unexpected("a tray icon with the id \"" + options.id + "\" exists");
    const std::string id = options.id;
    trays_.emplace(id, std::make_unique<GtkTray>(main_, std::move(options), options_));
    return {};
}

GtkTray* GtkTrayHost::find(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second.get();
}

// --- icon ----------------------------------------------------------------------------

GtkTray::GtkTray(MainThread& main, TrayOptions options, const TrayHostOptions& host)
    : main_(main), options_(std::move(options)), on_no_host_(host.on_no_host), title_(options_.title) {
    if (xembed_tray_host_present()) build_status_icon();
    else build_indicator(host.icon_dir);
    connect_menu();
    wait_source_ = g_timeout_add(static_cast<guint>(host.host_wait.count()), host_wait_over, this);
}

GtkTray::~GtkTray() {
    if (wait_source_) g_source_remove(wait_source_);
    if (GtkMenu* menu = menu_of(options_)) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* it = items; it; it = it->next) g_signal_handlers_disconnect_by_data(it->data, this);
        g_list_free(items);
    }
    if (!icon_) return;
    g_signal_handlers_disconnect_by_data(icon_, this);
    if (kind_ == Kind::StatusIcon) gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_), FALSE);
    g_object_unref(icon_);
}

void GtkTray::build_status_icon() {
    kind_ = Kind::StatusIcon;
    GtkStatusIcon* icon = gtk_status_icon_new();
    if (GdkPixbuf* pixbuf = pixbuf_of(options_)) gtk_status_icon_set_from_pixbuf(icon, pixbuf);
    // No gtk_status_icon_set_name: the new icon's window has already asked the tray host
    // to dock it, and naming it unrealizes that window and docks a new one while the host
    // embeds the first; GDK then sees the new window mapped once more than it froze it (a
    // Gdk-CRITICAL about thawing updates at each start). The window keeps the program's
    // own class.
    gtk_status_icon_set_tooltip_text(icon, options_.tooltip.c_str());
    gtk_status_icon_set_title(icon, options_.title.c_str());
    g_signal_connect(icon, "button-press-event", G_CALLBACK(button_pressed), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(button_released), this);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(popup_requested), this);
    g_signal_connect(icon, "activate", G_CALLBACK(activated), this);
    icon_ = G_OBJECT(icon);
}

void GtkTray::build_indicator(const std::filesystem::path& icon_dir) {
    kind_ = Kind::Indicator;
    // The indicator takes its picture as a file, named by its full path: the
    // indicator's own theme-path handling reads past the end of GTK's search path.
    std::string icon;
    if (GdkPixbuf* pixbuf = pixbuf_of(options_)) {
        std::error_code ignored;
        std::filesystem::create_directories(icon_dir, ignored);
        const std::string file = (icon_dir / (options_.id + "-icon.png")).string();
        GError* raw = nullptr;
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", &raw, nullptr)) {
            icon = file;
        } else {
            GErrorPtr error(raw);
            std::fprintf(stderr, "tray: failed to write the indicator icon: %s\n", error_text(error.get()).c_str());
        }
    }
    AppIndicator* indicator =
        app_indicator_new(options_.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, options_.tooltip.c_str());
    app_indicator_set_label(indicator, options_.title.c_str(), "");
    if (GtkMenu* menu = menu_of(options_)) app_indicator_set_menu(indicator, menu);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(connection_changed), this);
    icon_ = G_OBJECT(indicator);
}

void GtkTray::connect_menu() {
    GtkMenu* menu = menu_of(options_);
    if (!menu) return;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* it = items; it; it = it->next)
        if (g_object_get_data(G_OBJECT(it->data), kItemIdKey))
            g_signal_connect(it->data, "activate", G_CALLBACK(item_activated), this);
    g_list_free(items);
}

Expected<void, std::string> GtkTray::set_title(std::string_view title) {
    {
        std::lock_guard lock(title_mutex_);
        title_ = title;
    }
    auto apply = [this, text = std::string(title)] {
        if (kind_ == Kind::StatusIcon) gtk_status_icon_set_title(GTK_STATUS_ICON(icon_), text.c_str());
        else app_indicator_set_label(APP_INDICATOR(icon_), text.c_str(), "");
    };
    if (main_.is_main_thread()) {
        apply();
        return {};
    }
    if (!main_.post(std::move(apply))) return unexpected(std::string(EVENT_LOOP_GONE_TEXT));
    return {};
}

bool GtkTray::in_tray() const {
    if (kind_ == Kind::StatusIcon) return gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon_));
    return connected_;
}

std::string GtkTray::title() const {
    std::lock_guard lock(title_mutex_);
    return title_;
}

GtkMenu* GtkTray::menu() const { return menu_of(options_); }

std::optional<TrayRect> GtkTray::rect() const {
    if (kind_ != Kind::StatusIcon) return std::nullopt;
    GdkRectangle area;
    if (!gtk_status_icon_get_geometry(GTK_STATUS_ICON(icon_), nullptr, &area, nullptr)) return std::nullopt;
    const double s = screen_scale();
    return TrayRect{area.x * s, area.y * s, area.width * s, area.height * s};
}

void GtkTray::icon_event(TrayIconEvent::Kind kind, MouseButton button, ButtonState state) {
    if (!options_.on_icon_event) return;
    TrayIconEvent event;
    event.kind = kind;
    event.button = button;
    event.state = state;
    event.rect = rect().value_or(TrayRect{});
    options_.on_icon_event(event);
}

void GtkTray::popup_menu() {
    GtkMenu* menu = menu_of(options_);
    if (!menu) return;
    GdkEvent* trigger = gtk_get_current_event();
    gtk_menu_popup_at_pointer(menu, trigger);
    if (trigger) gdk_event_free(trigger);
}

void GtkTray::item_chosen(const std::string& id) {
    if (kind_ == Kind::Indicator && options_.on_icon_event) {
        // The indicator gives no position: the choice counts as made at the pointer.
        GdkDisplay* display = gdk_display_get_default();
        if (GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr) {
            int x = 0, y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            const double s = screen_scale();
            TrayIconEvent event;
            event.kind = TrayIconEvent::Kind::Move;
            event.rect = TrayRect{x * s, y * s, 0, 0};
            options_.on_icon_event(event);
        }
    }
    if (options_.on_menu_event) options_.on_menu_event(id);
}

gboolean GtkTray::button_pressed(GObject*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<GtkTray*>(data);
    const auto kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)
        self.icon_event(kind, button_of(event->button), ButtonState::Down);
    return FALSE;
}

gboolean GtkTray::button_released(GObject*, GdkEventButton* event, gpointer data) {
    static_cast<GtkTray*>(data)->icon_event(TrayIconEvent::Kind::Click, button_of(event->button), ButtonState::Up);
    return FALSE;
}

void GtkTray::popup_requested(GObject*, guint, guint, gpointer data) {
    auto& self = *static_cast<GtkTray*>(data);
    if (!self.options_.menu_on_left_click) self.popup_menu();
}

void GtkTray::activated(GObject*, gpointer data) {
    auto& self = *static_cast<GtkTray*>(data);
    if (self.options_.menu_on_left_click) self.popup_menu();
}

void GtkTray::item_activated(GtkMenuItem* item, gpointer data) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id) static_cast<GtkTray*>(data)->item_chosen(id);
}

void GtkTray::connection_changed(GObject*, gboolean connected, gpointer data) {
    static_cast<GtkTray*>(data)->connected_ = connected;
}

gboolean GtkTray::host_wait_over(gpointer data) {
    auto& self = *static_cast<GtkTray*>(data);
    self.wait_source_ = 0;
    if (!self.in_tray() && self.on_no_host_) self.on_no_host_();
    return G_SOURCE_REMOVE;
}

}  // namespace dw::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
