// The reports window's data (get_reports_data) and the popover's week card
// (get_local_usage_summary).
#include "desktop/shell/commands.hpp"

namespace dw::commands {

CommandResult get_reports_data(Application&, const CommandArgs& args) {
    auto days = args.u32("days");
    if (!days) return unexpected(std::move(days).error());
    return not_yet_available("get_reports_data");
}

CommandResult get_local_usage_summary(Application&, const CommandArgs& args) {
    auto days = args.u32("days");
    if (!days) return unexpected(std::move(days).error());
    return not_yet_available("get_local_usage_summary");
}

}  // namespace dw::commands
