// The shell operations a page calls through the bridge, once the permission table has
// granted them (the bridge answers event.listen and event.unlisten itself):
//
//   "app.version" {} -> the program's version text
//   "window.set_size" {"size": {"width": W, "height": H}} (logical pixels) -> null
//   "window.hide" {}, "window.close" {} -> null
//   the updater's operations ("updater.*", "resources.close"), run by the backend
//   "process.restart" {} -> replaced by the new program, or the reason it could not start
//
// A window operation acts on the calling page's window; a "label" naming another one is
// refused. Anything else is not available. Called on the main thread.
#pragma once

#include <string>
#include <string_view>

#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/shell.hpp"

namespace dw {

// The updater's half, which the platform runs (the updater blocks on the network).
class PageUpdater {
public:
    virtual ~PageUpdater() = default;
    virtual bool handles(std::string_view operation) const = 0;
    // Starts the operation for the page of `label` and returns; `reply` answers later.
    virtual void call(const std::string& label, std::string operation, std::string args_json, CommandReply reply) = 0;
};

class ShellOperations {
public:
    // `shell` gives the windows and the restart.
    ShellOperations(std::string version, Shell& shell, PageUpdater& updater);

    void call(const std::string& label, const std::string& operation, const std::string& args_json,
              CommandReply reply);

private:
    CommandResult window_operation(const std::string& label, const std::string& operation,
                                   const std::string& args_json);

    std::string version_;
    Shell& shell_;
    PageUpdater& updater_;
};

}  // namespace dw
