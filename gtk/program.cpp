#include "gtk/program.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "core/config.hpp"
#include "desktop/server/base_url.hpp"
#include "desktop/shell/invoke.hpp"
#include "desktop/shell/setup_app.hpp"
#include "desktop/updater/package_download.hpp"
#include "gtk/autostart.hpp"
#include "gtk/data_folder.hpp"
#include "ui/native/bridge_shim.hpp"
#include "ui/native/page_response.hpp"

namespace dw::gtk {
namespace {

LogicalSize logical(const ui::LogicalSize& size) { return LogicalSize{size.width, size.height}; }

// The context's window icon for every window that sets none of its own.
void set_default_icon(const ui::RgbaImage& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t(icon.width) * icon.height * 4) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                                  int(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace

WebWindowConfig window_config(const ui::WindowConfig& w) {
    WebWindowConfig config;
    config.label = w.label;
    config.page = w.url;
    config.title = w.title;
    config.inner_size = logical(w.inner_size);
    if (w.min_inner_size) config.min_inner_size = logical(*w.min_inner_size);
    if (w.max_inner_size) config.max_inner_size = logical(*w.max_inner_size);
    config.resizable = w.resizable;
    config.visible = w.visible;
    config.decorations = w.decorations;
    config.transparent = w.transparent;
    config.always_on_top = w.always_on_top;
    config.skip_taskbar = w.skip_taskbar;
    config.focus = w.focus;
    config.focusable = w.focusable;
    config.closable = w.closable;
    return config;
}

Program::Program(ProgramOptions options, std::unique_ptr<const ui::AppContext> context)
    : executable_(options.launch.executable), context_(std::move(context)) {
    const ui::AppContext& ctx = *context_;
    const std::string identifier = ctx.config.identifier;

    GtkShellOptions shell;
    shell.app_name = ctx.config.product_name;
    shell.version = ctx.config.version;
    shell.data_dir = options.data_dir;
    shell.data_folder_refusal = options.application.data_folder_refusal;
    shell.launch = options.launch;
    shell.autostart_args = {kAutostartArgument};
    shell.autostart_entry = options.autostart_entry.empty()
                                ? xdg_config_home() / "autostart" / (identifier + ".desktop")
                                : options.autostart_entry;
    shell.runtime_dir = runtime_dir(identifier, options.data_dir);
    if (!ctx.config.updater.endpoints.empty()) shell.updater.endpoint = ctx.config.updater.endpoints.front();
    shell.updater.public_key = ctx.config.updater.public_key;
    // The file this process was started from is the one an update replaces.
    shell.updater.executable = options.launch.executable;
    // A folder that is refused is not read: another user may have written its files.
    shell.updater.api_base_url = [dir = options.data_dir, refused = options.application.data_folder_refusal.has_value()] {
        return refused ? std::string(DEFAULT_SERVER_URL) : resolve_api_base_url(dir);
    };
    const ui::PageTable* table = ctx.pages ? &ctx.pages->table : nullptr;
    shell.pages = [table](std::string_view path) {
        return table ? ui::page_response(*table, path) : ui::PageResponse{};
    };
    shell.page_script = options.page_script ? options.page_script
                                            : [](std::string_view label) { return ui::bridge_shim_script(label); };
    shell.developer_tools = options.developer_tools;
    shell.tray_host_wait = options.tray_host_wait;
    shell.end_loop = std::move(options.end_loop);

    shell_ = std::make_shared<GtkShell>(std::move(shell));
    app_ = std::make_unique<Application>(shell_, std::move(options.application));
    Application& app = *app_;
    shell_->set_command_handler([&app](CommandCall call) { dispatch_command(app, std::move(call)); });
    set_default_icon(ctx.default_window_icon);
}

Expected<void, std::string> Program::start() {
    // A download killed mid-way would hold its bytes beside the program until the next one.
    (void)remove_stale_downloads(executable_);
    for (const ui::WindowConfig& window : context_->config.windows) {
        if (!window.create) continue;
        if (auto made = shell_->gtk_windows().create(window_config(window)); !made) return unexpected(made.error());
    }
    return setup_app(*app_);
}

}  // namespace dw::gtk
