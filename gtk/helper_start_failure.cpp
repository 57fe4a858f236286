#include "gtk/helper_start_failure.hpp"

#include <glib.h>

#include <cstring>
#include <string_view>

#include "gtk/process_control.hpp"
#include "gtk/stop_signals.hpp"

namespace dw::gtk {
namespace {

// How WebKit's launcher begins each of its messages for a helper that never told its pid.
constexpr std::string_view kHelperPidFailure = "readPIDFromPeer:";

std::string_view helper_log_message(const GLogField* fields, gsize count) {
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "MESSAGE") != 0 || !fields[i].value) continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        return fields[i].length < 0 ? std::string_view(text) : std::string_view(text, std::size_t(fields[i].length));
    }
    return {};
}

GLogWriterOutput write_helper_aware_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if ((level & G_LOG_LEVEL_ERROR) && helper_log_message(fields, count).starts_with(kHelperPidFailure)) {
        // The helper and the program got the same signal; the program's handler may not
        // have run yet.
        take_pending_stop_signals();
        if (program_ending()) end_process(program_ending_code());
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void end_stop_on_helper_start_failure() { g_log_set_writer_func(write_helper_aware_log, nullptr, nullptr); }

}  // namespace dw::gtk
