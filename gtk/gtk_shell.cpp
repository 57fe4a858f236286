#include "gtk/gtk_shell.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

#include "core/json.hpp"
#include "ui/native/permissions.hpp"

namespace dw::gtk {
namespace {

std::optional<double> number_member(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    if (!v) return std::nullopt;
    switch (v->kind) {
        case json::Value::Kind::Unsigned: return static_cast<double>(v->unsigned_);
        case json::Value::Kind::Integer: return static_cast<double>(v->integer);
        case json::Value::Kind::Float: return v->floating;
        default: return std::nullopt;
    }
}

}  // namespace

GtkShell::GtkShell(GtkShellOptions options)
    : options_(std::move(options)),
      process_(main_, options_.launch, options_.end_loop),
      autostart_(options_.autostart_entry, options_.app_name, options_.launch.executable, options_.autostart_args),
      notifier_(options_.app_name),
      bridge_(main_, *this, ui::page_permissions()),
      updater_(options_.updater, bridge_),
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

TrayIcon* GtkShell::tray_by_id(std::string_view id) { return trays_.find(id); }

void GtkShell::command(CommandCall call) {
    if (!command_handler_) return call.reply.fail(command_not_found_text(call.command));
    command_handler_(std::move(call));
}

void GtkShell::operation(const std::string& label, const std::string& op, const std::string& args_json,
                         CommandReply reply) {
    if (op == "app.version") return reply.ok(nlohmann::json(options_.version).dump());
    if (op.starts_with("window.")) return reply.answer(window_operation(label, op, args_json));
    // The only handles the pages hold are the updater's.
    if (UpdaterPlugin::handles(op)) return updater_.call(bridge_.page(label), op, args_json, std::move(reply));
    if (op == "process.restart") {
        // Replaced by the new program, or back here with the reason it could not start.
        auto restarted = process_.restart();
        return reply.fail(restarted ? std::string("Failed to restart") : std::move(restarted).error());
    }
    reply.fail(op + " is not available in this shell");
}

CommandResult GtkShell::window_operation(const std::string& label, const std::string& op, const std::string& args_json) {
    auto args = json::parse(args_json);
    if (!args) return unexpected(args.error().to_string());
    // A page acts on its own window only.
    if (const json::Value* target = args->find("label"); target && !(target->is_string() && target->text == label))
        return unexpected(op + ": a page may act only on its own window");
    auto window = windows_.find_web(label);
    if (!window) return unexpected("window \"" + label + "\" not found");

    Expected<void, std::string> done;
    if (op == "window.set_size") {
        const json::Value* size = args->find("size");
        auto width = size ? number_member(*size, "width") : std::nullopt;
        auto height = size ? number_member(*size, "height") : std::nullopt;
        if (!width || !height)
            return unexpected(std::string("window.set_size needs `size` with `width` and `height` in logical pixels"));
        done = window->set_inner_size(LogicalSize{*width, *height});
    } else if (op == "window.hide") {
        done = window->hide();
    } else if (op == "window.close") {
        done = window->close();
    } else {
        return unexpected(op + " is not available in this shell");
    }
    if (!done) return unexpected(done.error());
    return std::string("null");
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
