#include "gtk/gtk_shell.hpp"

#include <cstdio>
#include <utility>

#include "ui/native/permissions.hpp"

namespace dw::gtk {

GtkShell::GtkShell(GtkShellOptions options)
    : options_(std::move(options)),
      process_(main_, options_.launch, options_.end_loop),
      autostart_(options_.autostart_entry, options_.app_name, options_.launch.executable, options_.autostart_args),
      notifier_(options_.app_name),
      bridge_(main_, *this, ui::page_permissions()),
      updater_(options_.updater, bridge_),
      operations_(options_.version, *this, *this),
      views_(WebViewsOptions{options_.pages, options_.page_script, options_.developer_tools,
                             acceleration_policy(options_.display.value_or(display_offer(gdk_display_get_default())))},
             bridge_, opener_),
      windows_(views_),
      trays_(main_, TrayHostOptions{options_.runtime_dir, options_.tray_host_wait, [this] { no_tray_host(); }}) {}

GtkShell::~GtkShell() {
    // Work still queued for the main loop refers to this shell: it no longer runs.
    main_.close();
}

void GtkShell::set_command_handler(std::function<void(CommandCall)> handler) { command_handler_ = std::move(handler); }

Expected<std::filesystem::path, std::string> GtkShell::app_data_dir() const {
    if (options_.data_folder_refusal) return unexpected(*options_.data_folder_refusal);
    if (options_.data_dir.empty()) return unexpected(std::string("no application data folder"));
    return options_.data_dir;
}

Expected<void, std::string> GtkShell::show_notification(std::string_view title, std::string_view body) {
    return notifier_.show(std::string(title), std::string(body));
}

Expected<void, std::string> GtkShell::emit_to_all_pages(std::string_view event, std::string_view payload_json) {
    if (!bridge_.emit(std::string(event), std::string(payload_json))) return unexpected(std::string(EVENT_LOOP_GONE_TEXT));
    return {};
}

Expected<void, std::string> GtkShell::emit_tick_to_all_pages(std::string_view event, std::string_view payload_json) {
    if (!bridge_.emit_tick(std::string(event), std::string(payload_json)))
        return unexpected(std::string(EVENT_LOOP_GONE_TEXT));
    return {};
}

TrayIcon* GtkShell::tray_by_id(std::string_view id) { return trays_.find(id); }

void GtkShell::command(CommandCall call) {
    if (!command_handler_) return call.reply.fail(command_not_found_text(call.command));
    command_handler_(std::move(call));
}

void GtkShell::operation(const std::string& label, const std::string& op, const std::string& args_json,
                         CommandReply reply) {
    operations_.call(label, op, args_json, std::move(reply));
}

bool GtkShell::handles(std::string_view op) const { return UpdaterPlugin::handles(op); }

void GtkShell::call(const std::string& label, std::string op, std::string args_json, CommandReply reply) {
    updater_.call(bridge_.page(label), std::move(op), std::move(args_json), std::move(reply));
}

void GtkShell::no_tray_host() {
    std::fprintf(stderr, "tray: no tray host showed the icon within %g s; showing the window\n",
                 static_cast<double>(options_.tray_host_wait.count()) / 1000.0);
    auto window = windows_.find_web("main");
    if (!window) return;
    // Centred on the screen the window is on, since there is no icon to place it at.
    if (auto monitor = window->current_monitor(); monitor && *monitor) {
        const auto& area = (*monitor)->work_area;
        auto size = window->outer_size();
        if (size) {
            const std::int64_t x = area.position.x + (std::int64_t(area.size.width) - size->width) / 2;
            const std::int64_t y = area.position.y + (std::int64_t(area.size.height) - size->height) / 2;
            (void)window->set_position(PhysicalPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
        }
    }
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace dw::gtk
