// The settings errors, each with a fixed display text.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace dw {

struct ConfigError {
    enum class Kind {
        InvalidTime,
        InvalidGraceSeconds,
        InvalidIdleThreshold,
        PausesExceedCap,
        OverridesExceedCap,
        InvalidMonthKey,
        Io,
        Message,
        InvalidWeekdayKey,
    };

    Kind kind = Kind::Message;
    std::error_code io;              // Io
    std::string text;                // Message
    std::uint32_t weekday_key = 0;   // InvalidWeekdayKey

    static ConfigError of(Kind kind) {
        ConfigError e;
        e.kind = kind;
        return e;
    }
    static ConfigError invalid_time() { return of(Kind::InvalidTime); }
    static ConfigError invalid_grace_seconds() { return of(Kind::InvalidGraceSeconds); }
    static ConfigError invalid_idle_threshold() { return of(Kind::InvalidIdleThreshold); }
    static ConfigError pauses_exceed_cap() { return of(Kind::PausesExceedCap); }
    static ConfigError overrides_exceed_cap() { return of(Kind::OverridesExceedCap); }
    static ConfigError invalid_month_key() { return of(Kind::InvalidMonthKey); }
    static ConfigError io_error(std::error_code ec) {
        ConfigError e = of(Kind::Io);
        e.io = ec;
        return e;
    }
    static ConfigError message(std::string text) {
        ConfigError e = of(Kind::Message);
        e.text = std::move(text);
        return e;
    }
    static ConfigError invalid_weekday_key(std::uint32_t key) {
        ConfigError e = of(Kind::InvalidWeekdayKey);
        e.weekday_key = key;
        return e;
    }

    // The display text shown to the user.
    std::string to_string() const;

    bool operator==(const ConfigError&) const = default;
};

}  // namespace dw
