#include "gtk/updater.hpp"

#include <utility>

namespace dw::gtk {
namespace {

// A check at start, a manual one and a download may overlap; more wait their turn.
constexpr std::size_t kWorkers = 3;

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, Bridge& bridge)
    : bridge_(bridge), updater_(std::move(settings)), operations_(updater_), workers_(kWorkers) {}

void UpdaterPlugin::call(PageRef page, std::string operation, std::string args_json, CommandReply reply) {
    // A reply whose task never runs (the pool is ending) answers on its own when dropped.
    (void)workers_.submit([this, page = std::move(page), operation = std::move(operation),
                           args = std::move(args_json), reply = std::make_shared<CommandReply>(std::move(reply))] {
        auto send = [this, &page](std::uint64_t channel, const std::string& message) {
            (void)bridge_.call_back(page, channel, message);
        };
        reply->answer(operations_.call(operation, args, send));
    });
}

}  // namespace dw::gtk
