// What belongs to one account ends with its link: the settings sync state (the account's
// version of the settings, a local change waiting for it, settings held for after the
// curfew) and the events and usage hours not yet uploaded. An unlink, a sign-out and a
// pairing all end it, so that the next account's settings are taken as its own and
// nothing recorded under one account is sent under another.
#pragma once

#include <filesystem>
#include <string>

#include "core/event_log.hpp"
#include "core/expected.hpp"

namespace dw {

inline constexpr const char* EVENTS_DB_FILE = "events.db";

// Removes settings_sync_state.json and pending_settings.json (a missing file is fine) and
// sets apart what waits for upload (end_account_uploads) through `log`, or, without one,
// through a connection of its own when events.db exists (it is never created here). Every
// step is tried; the error names those that failed.
Expected<void, std::string> end_account_state(const std::filesystem::path& data_dir, EventLog* log = nullptr);

}  // namespace dw
