#include "desktop/server/account_end.hpp"

#include <system_error>

#include "core/account_boundary.hpp"
#include "desktop/server/sync_files.hpp"

namespace dw {

Expected<void, std::string> end_account_state(const std::filesystem::path& data_dir, EventLog* log) {
    std::string failed;
    auto note = [&](const std::string& what) { failed += (failed.empty() ? "" : "; ") + what; };

    for (const char* name : {SYNC_STATE_FILE, PENDING_SETTINGS_FILE}) {
        std::error_code ec;
        std::filesystem::remove(data_dir / name, ec);
        // No file, or no folder at all: nothing kept to remove.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            note(std::string("cannot remove ") + name + ": " + ec.message());
    }

    std::optional<EventLog> own;
    if (!log) {
        std::error_code ec;
        const auto db = data_dir / EVENTS_DB_FILE;
        if (std::filesystem::exists(db, ec)) {
            auto opened = open_event_log(db, {});
            if (opened) own.emplace(std::move(*opened));
            else note("cannot open the event log: " + opened.error().to_string());
        }
        if (own) log = &*own;
    }
    if (log)
        if (auto ended = end_account_uploads(*log); !ended)
            note("cannot set apart what waits for upload: " + ended.error().to_string());

    if (!failed.empty()) return unexpected(std::move(failed));
    return {};
}

}  // namespace dw
