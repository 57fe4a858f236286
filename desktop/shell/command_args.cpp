#include "desktop/shell/command_args.hpp"

#include <fmt/format.h>

namespace dw {

CommandArgs::CommandArgs(std::string command, std::string_view args_json)
    : CommandArgs(std::move(command), args_json, true) {}

CommandArgs CommandArgs::strict(std::string command, std::string_view args_json) {
    return CommandArgs(std::move(command), args_json, false);
}

CommandArgs::CommandArgs(std::string command, std::string_view args_json, bool empty_is_object)
    : command_(std::move(command)) {
    if (args_json.empty() && empty_is_object) return;
    auto parsed = json::parse(args_json);
    if (!parsed) {
        syntax_error_ = parsed.error();
        return;
    }
    // Anything but an object names no key: every key reads as missing.
    if (parsed->is_object()) object_ = std::move(*parsed);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

Expected<const json::Value*, std::string> CommandArgs::find(std::string_view key) const {
    if (syntax_error_) return unexpected(invalid(key, syntax_error_->message));
    const json::Value* found = nullptr;
    if (object_) {
        for (const auto& member : object_->members) {
            if (member.key != key) continue;
            if (found) return unexpected(invalid(key, json::duplicate_field(member).message));
            found = &member.value;
        }
    }
    if (!found) return unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
    return found;
}

const json::Value* CommandArgs::first(std::string_view key) const { return object_ ? object_->find(key) : nullptr; }

Expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
    return value<bool>(key, json::read_bool);
}

Expected<std::uint32_t, std::string> CommandArgs::u32(std::string_view key) const {
    return value<std::uint32_t>(key, json::read_u32);
}

Expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
    return value<std::string>(key, json::read_string);
}

}  // namespace dw
