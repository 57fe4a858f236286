// The argument object of one command call, decoded key by key as a body asks for it.
//
// Keys are matched exactly; unknown keys are ignored; a key the body asks for that is
// given twice is refused. Every refusal is the bridge's text
// "invalid args `{key}` for command `{command}`: {reason}", where the reason for a missing
// key is "command {command} missing required key {key}" and otherwise the reader's own
// description ("invalid value: integer `-1`, expected u32", ...).
//
// The shell operations read their arguments leniently instead (strict, syntax_error,
// first): the text must be JSON, a key may be absent, the first of a repeated key counts,
// and the operation words its own refusals.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace dw {

class CommandArgs {
public:
    // `args_json`: the argument object as the page sent it; empty counts as {}.
    CommandArgs(std::string command, std::string_view args_json);
    // As above, but empty text is not JSON either.
    static CommandArgs strict(std::string command, std::string_view args_json);

    Expected<bool, std::string> boolean(std::string_view key) const;
    Expected<std::uint32_t, std::string> u32(std::string_view key) const;
    Expected<std::string, std::string> text(std::string_view key) const;

    // Any other type: `read` turns the value into it or gives the reason.
    template <class T>
    Expected<T, std::string> value(std::string_view key,
                                   const std::function<Expected<T, json::JsonError>(const json::Value&)>& read) const {
        auto found = find(key);
        if (!found) return unexpected(std::move(found).error());
        auto decoded = read(**found);
        if (!decoded) return unexpected(invalid(key, decoded.error().message));
        return std::move(decoded).value();
    }

    // The value of an optional key: the first one given, or null when absent (or when the
    // arguments are not an object). Never a refusal.
    const json::Value* first(std::string_view key) const;
    // Why the text is not JSON; none when it is.
    const std::optional<json::JsonError>& syntax_error() const { return syntax_error_; }

    const std::string& command() const { return command_; }

    // The refusal text for `key` with `reason`.
    std::string invalid(std::string_view key, std::string_view reason) const;

private:
    CommandArgs(std::string command, std::string_view args_json, bool empty_is_object);
    Expected<const json::Value*, std::string> find(std::string_view key) const;

    std::string command_;
    std::optional<json::Value> object_;            // the parsed arguments, when they are an object
    std::optional<json::JsonError> syntax_error_;  // when the text is not JSON
};

}  // namespace dw
