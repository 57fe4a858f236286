// The updater as the pages reach it: the updater's operations ("updater.*" and
// "resources.close") answered on threads of their own, since each blocks on the network
// or the disk, with the download's progress sent to the calling page's channel on the
// main thread.
#pragma once

#include <string>
#include <string_view>

#include "desktop/shell/command_reply.hpp"
#include "desktop/shell/thread_pool.hpp"
#include "desktop/updater/updater.hpp"
#include "desktop/updater/updater_operations.hpp"
#include "gtk/bridge.hpp"

namespace dw::gtk {

class UpdaterPlugin {
public:
    UpdaterPlugin(UpdaterSettings settings, Bridge& bridge);
    UpdaterPlugin(const UpdaterPlugin&) = delete;
    UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

    static bool handles(std::string_view operation) { return UpdaterOperations::handles(operation); }

    // Starts the operation for the page and returns; the reply comes from the worker.
    void call(PageRef page, std::string operation, std::string args_json, CommandReply reply);

private:
    Bridge& bridge_;
    Updater updater_;
    UpdaterOperations operations_;
    // Last, so that it goes first: its destruction waits for the calls still running.
    ThreadPool workers_;
};

}  // namespace dw::gtk
