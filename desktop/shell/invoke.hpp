// The command dispatcher: the single entry the shell's bridge calls for every command a
// page invokes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/diagnostic_text.hpp"
#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/commands.hpp"

namespace dw {

class Application;

// One call from a page.
struct CommandCall {
    std::string command;
    std::string args_json;     // the argument object as JSON text
    std::string window_label;  // of the web view that sent it, as the shell knows it
    CommandReply reply;
};

enum class RunsOn { Main, Async };

struct CommandSpec {
    std::string_view name;
    RunsOn runs_on;
    CommandBody body;
};

// The 28 commands, in the order of the pages' table.
std::span<const CommandSpec> command_table();

// Calls from outside are bounded: a larger message is refused, a longer unknown name is
// echoed back cut.
inline constexpr std::size_t kMaxCallBytes = 64 * 1024;

// Takes the call when its name is exactly one of the table's (compared byte for byte over
// its whole length, a NUL included): a main command is answered before this returns, an
// async one is started on the runtime's workers and decodes its arguments there. A
// message over kMaxCallBytes is taken and refused. An unknown name is not taken: the call
// is left as it was and false returned. Runs on the main thread.
bool invoke_handler(Application& app, CommandCall& call);

// "Command {} not found", the name cut to kMaxEchoedNameBytes on a character boundary and
// escaped as diagnostic lines escape outside text (control characters, bytes that are
// not UTF-8).
std::string command_not_found_text(std::string_view name);

// What the bridge does with a call: invoke_handler, and the not-found refusal for a
// call it did not take.
void dispatch_command(Application& app, CommandCall call);

}  // namespace dw
