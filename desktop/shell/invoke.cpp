#include "desktop/shell/invoke.hpp"

#include <array>
#include <exception>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/diagnostic_text.hpp"
#include "desktop/shell/application.hpp"

namespace dw {

namespace {

using enum RunsOn;
namespace c = commands;

constexpr std::array<CommandSpec, 28> kCommands{{
    {"get_status", Async, c::get_status},
    {"get_config", Async, c::get_config},
    {"get_settings_sync_status", Async, c::get_settings_sync_status},
    {"get_local_usage_summary", Async, c::get_local_usage_summary},
    {"get_reports_data", Async, c::get_reports_data},
    {"get_catalog", Async, c::get_catalog},
    {"set_config", Async, c::set_config},
    {"sync_catalog_now", Async, c::sync_catalog_now},
    {"get_watched_apps_catalog", Async, c::get_watched_apps_catalog},
    {"request_override", Async, c::request_override},
    {"request_pause_today", Async, c::request_pause_today},
    {"get_wall_settings", Async, c::get_wall_settings},
    {"open_wall_url", Async, c::open_wall_url},
    {"start_pairing", Async, c::start_pairing},
    {"open_pairing_url_again", Async, c::open_pairing_url_again},
    {"cancel_pairing", Async, c::cancel_pairing},
    {"sign_out", Async, c::sign_out},
    {"update_wall_rest_opt_in", Async, c::update_wall_rest_opt_in},
    {"set_usage_tracking", Async, c::set_usage_tracking},
    {"set_idle_threshold_secs", Async, c::set_idle_threshold_secs},
    {"get_notification_prefs", Async, c::get_notification_prefs},
    {"set_notification_prefs", Async, c::set_notification_prefs},
    {"send_test_notification", Async, c::send_test_notification},
    {"open_reports", Async, c::open_reports},
    {"quit_app", Main, c::quit_app},
    {"reposition_popover", Main, c::reposition_popover},
    {"get_launch_at_login", Main, c::get_launch_at_login},
    {"set_launch_at_login", Main, c::set_launch_at_login},
}};

const CommandSpec* find_command(std::string_view name) {
    for (const auto& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

// A body that throws still answers its page.
CommandResult run_body(const CommandSpec& command, Application& app, const std::string& args_json) {
    try {
        return command.body(app, CommandArgs(std::string(command.name), args_json));
    } catch (...) {
        return unexpected("Task join error: " + task_failure_text(std::current_exception()));
    }
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

std::string command_not_found_text(std::string_view name) {
    // The name is the page's: shown as diagnostics show outside text, so that a NUL, a
    // line break or bytes that are not UTF-8 stay visible in it.
    return fmt::format("Command {} not found", echoed_name(name));
}

bool invoke_handler(Application& app, CommandCall& call) {
    if (call.command.size() + call.args_json.size() > kMaxCallBytes) {
        call.reply.fail(fmt::format("Command message larger than {} bytes", kMaxCallBytes));
        return true;
    }
    const CommandSpec* command = find_command(call.command);
    if (!command) return false;

    if (command->runs_on == Main) {
        call.reply.answer(run_body(*command, app, call.args_json));
        return true;
    }
    auto reply = std::make_shared<CommandReply>(std::move(call.reply));
    const bool started = app.runtime().spawn(
        [command, &app, reply, args = std::move(call.args_json)] { reply->answer(run_body(*command, app, args)); });
    if (!started) reply->fail(std::string("Task join error: ") + TASK_CANCELLED_TEXT);
    return true;
}

void dispatch_command(Application& app, CommandCall call) {
    if (!invoke_handler(app, call)) call.reply.fail(command_not_found_text(call.command));
}

}  // namespace dw
