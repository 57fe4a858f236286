#include "desktop/shell/shell_operations.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include "core/diagnostic_text.hpp"
#include "core/json.hpp"
#include "desktop/shell/command_args.hpp"

namespace dw {
namespace {

std::optional<double> logical_pixels(const json::Value& size, std::string_view key) {
    const json::Value* v = size.find(key);
    if (!v) return std::nullopt;
    switch (v->kind) {
        case json::Value::Kind::Unsigned: return static_cast<double>(v->unsigned_);
        case json::Value::Kind::Integer: return static_cast<double>(v->integer);
        case json::Value::Kind::Float: return v->floating;
        default: return std::nullopt;
    }
}

}  // namespace

ShellOperations::ShellOperations(std::string version, Shell& shell, PageUpdater& updater)
    : version_(std::move(version)), shell_(shell), updater_(updater) {}

void ShellOperations::call(const std::string& label, const std::string& op, const std::string& args_json,
                           CommandReply reply) {
    if (op == "app.version") return reply.ok(nlohmann::json(version_).dump());
    if (op.starts_with("window.")) return reply.answer(window_operation(label, op, args_json));
    // The only handles the pages hold are the updater's.
    if (updater_.handles(op)) return updater_.call(label, op, args_json, std::move(reply));
    if (op == "process.restart") {
        // Replaced by the new program, or back here with the reason it could not start.
        auto restarted = shell_.process().restart();
        return reply.fail(restarted ? std::string("Failed to restart") : std::move(restarted).error());
    }
    reply.fail(echoed_name(op) + " is not available in this shell");
}

CommandResult ShellOperations::window_operation(const std::string& label, const std::string& op,
                                                const std::string& args_json) {
    const auto args = CommandArgs::strict(op, args_json);
    if (args.syntax_error()) return unexpected(args.syntax_error()->to_string());
    // A page acts on its own window only.
    if (const json::Value* target = args.first("label"); target && !(target->is_string() && target->text == label))
        return unexpected(echoed_name(op) + ": a page may act only on its own window");
    auto window = shell_.windows().find(label);
    if (!window) return unexpected("window \"" + echoed_name(label) + "\" not found");

    Expected<void, std::string> done;
    if (op == "window.set_size") {
        const json::Value* size = args.first("size");
        auto width = size ? logical_pixels(*size, "width") : std::nullopt;
        auto height = size ? logical_pixels(*size, "height") : std::nullopt;
        if (!width || !height)
            return unexpected(std::string("window.set_size needs `size` with `width` and `height` in logical pixels"));
        done = window->set_inner_size(LogicalSize{*width, *height});
    } else if (op == "window.hide") {
        done = window->hide();
    } else if (op == "window.close") {
        done = window->close();
    } else {
        return unexpected(echoed_name(op) + " is not available in this shell");
    }
    if (!done) return unexpected(done.error());
    return std::string("null");
}

}  // namespace dw
