#include "desktop/driver/settings_payload.hpp"

namespace dw {

AccountSettingsPayload local_payload(const Config& config) {
    AccountSettingsPayload p;
    p.schedule.default_window = config.default_window;
    p.schedule.windows_by_weekday = config.windows_by_weekday;
    p.schedule.weekends_off = config.weekends_off;
    p.grace_seconds = config.grace_seconds;
    p.strict_mode = config.strict_mode;
    p.mode = config.mode;
    return p;
}

void write_payload(Config& config, const AccountSettingsPayload& payload) {
    config.default_window = payload.schedule.default_window;
    config.windows_by_weekday = payload.schedule.windows_by_weekday;
    config.weekends_off = payload.schedule.weekends_off;
    config.grace_seconds = payload.grace_seconds;
    config.strict_mode = payload.strict_mode;
    config.mode = payload.mode;
}

}  // namespace dw
