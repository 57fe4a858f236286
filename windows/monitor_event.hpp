// What the activity monitor reports to the driver, and the channel that carries it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/channel.hpp"
#include "windows/foreground_app.hpp"

namespace dw {

struct MonitorEvent {
    struct Foreground {
        ForegroundApp app;
        bool operator==(const Foreground&) const = default;
    };
    struct SystemSuspended {
        bool operator==(const SystemSuspended&) const = default;
    };
    struct SystemResumed {
        bool operator==(const SystemResumed&) const = default;
    };
    struct ScreenLocked {
        bool operator==(const ScreenLocked&) const = default;
    };
    struct ScreenUnlocked {
        bool operator==(const ScreenUnlocked&) const = default;
    };
    struct SessionEnding {
        bool operator==(const SessionEnding&) const = default;
    };
    using Variant =
        std::variant<Foreground, SystemSuspended, SystemResumed, ScreenLocked, ScreenUnlocked, SessionEnding>;

    Variant value;

    template <class Alternative>
        requires std::is_constructible_v<Variant, Alternative&&>
    MonitorEvent(Alternative&& alternative) : value(std::forward<Alternative>(alternative)) {}

    template <class Alternative>
    bool is() const {
        return std::holds_alternative<Alternative>(value);
    }
    // The application of a Foreground event, else nullptr.
    const ForegroundApp* foreground() const {
        const auto* f = std::get_if<Foreground>(&value);
        return f ? &f->app : nullptr;
    }

    bool operator==(const MonitorEvent&) const = default;
};

// "Foreground(code.exe, Visual Studio Code)", "ScreenLocked", ...
std::string to_string(const MonitorEvent& event);

// One sending end (the monitor thread) and one receiving end (the driver).
using MonitorSender = Sender<MonitorEvent>;
using MonitorReceiver = Receiver<MonitorEvent>;
inline std::pair<MonitorSender, MonitorReceiver> make_monitor_channel() { return make_channel<MonitorEvent>(); }

}  // namespace dw
