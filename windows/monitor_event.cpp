// Text forms of monitor events, for diagnostics and test output.
#include "windows/monitor_event.hpp"

namespace dw {

std::string to_string(const MonitorEvent& event) {
    struct Namer {
        std::string operator()(const MonitorEvent::Foreground& f) const {
            return "Foreground(" + f.app.app_id + ", " + f.app.display_name + ")";
        }
        std::string operator()(const MonitorEvent::SystemSuspended&) const { return "SystemSuspended"; }
        std::string operator()(const MonitorEvent::SystemResumed&) const { return "SystemResumed"; }
        std::string operator()(const MonitorEvent::ScreenLocked&) const { return "ScreenLocked"; }
        std::string operator()(const MonitorEvent::ScreenUnlocked&) const { return "ScreenUnlocked"; }
        std::string operator()(const MonitorEvent::SessionEnding&) const { return "SessionEnding"; }
    };
    return std::visit(Namer{}, event.value);
}

}  // namespace dw
