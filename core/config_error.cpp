#include "core/config_error.hpp"

#include <fmt/format.h>

namespace dw {

std::string ConfigError::to_string() const {
    switch (kind) {
        case Kind::InvalidTime: return "Invalid time";
        case Kind::InvalidGraceSeconds: return "Grace seconds must be between 60 and 300";
        case Kind::InvalidIdleThreshold: return "idle_threshold_secs must be between 60 and 600";
        case Kind::PausesExceedCap: return "Pauses used exceeds cap";
        case Kind::OverridesExceedCap: return "Overrides used exceeds cap";
        case Kind::InvalidMonthKey: return "Invalid month key";
        case Kind::Io: return fmt::format("IO error: {}", io.message());
        case Kind::Message: return text;
        case Kind::InvalidWeekdayKey:
            return fmt::format("windows_by_weekday key {} is invalid (must be 0-6, Monday-Sunday)", weekday_key);
    }
    return text;
}

}  // namespace dw
