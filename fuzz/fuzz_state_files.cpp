// The state files of the data folder, each read by its own reader from the same text:
// config.json, settings.json, credentials.json, grace_state.json, the settings sync's two
// files, alive.json and the two night files. A record that reads must come back the same
// through its writer, since the program writes what it read.
#include <string>

#include "core/app_settings.hpp"
#include "core/config.hpp"
#include "core/unicode.hpp"
#include "desktop/driver/grace_persistence.hpp"
#include "desktop/driver/heartbeat.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/sync_files.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using dw::fuzz::require;

template <class E>
void valid_error(const E& error) {
    require(dw::is_valid_utf8(error.to_string()), "a reading error is valid UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = dw::fuzz::input_text(data, size);

    if (auto config = dw::parse_config(text)) {
        auto again = dw::parse_config(dw::serialize_config(*config));
        require(again && *again == *config, "config.json reads back the same");
    } else {
        valid_error(config.error());
    }

    if (auto settings = dw::parse_app_settings(text)) {
        auto again = dw::parse_app_settings(dw::serialize_app_settings(*settings));
        require(again && *again == *settings, "settings.json reads back the same");
    } else {
        valid_error(settings.error());
    }

    if (auto creds = dw::parse_all_creds(text)) {
        auto again = dw::parse_all_creds(dw::serialize_all_creds(*creds));
        require(again && *again == *creds, "credentials.json reads back the same");
    } else {
        valid_error(creds.error());
    }

    if (auto grace = dw::parse_grace_file(text)) {
        const std::string written = dw::serialize_grace_file(grace->state, grace->window_date);
        auto again = dw::parse_grace_file(written);
        require(again && again->state == grace->state && again->window_date == grace->window_date,
                "grace_state.json reads back the same");
    }

    if (auto sync = dw::parse_sync_state(text)) {
        auto again = dw::parse_sync_state(dw::serialize_sync_state(*sync));
        require(again && *again == *sync, "settings_sync_state.json reads back the same");
    }
    if (auto pending = dw::parse_pending_settings(text)) {
        auto again = dw::parse_pending_settings(dw::serialize_pending_settings(*pending));
        require(again && *again == *pending, "pending_settings.json reads back the same");
    }

    if (auto alive = dw::parse_alive_state(text)) {
        auto again = dw::parse_alive_state(dw::serialize_alive_state(*alive));
        require(again && *again == *alive, "alive.json reads back the same");
    }

    const dw::NightState night = dw::parse_night_state(text);
    require(dw::parse_night_state(dw::serialize_night_state(night)) == night, "night_state.json reads back the same");
    if (auto window = dw::parse_open_window(text)) {
        auto again = dw::parse_open_window(dw::serialize_open_window(*window));
        require(again && *again == *window, "open_window.json reads back the same");
    }
    return 0;
}
