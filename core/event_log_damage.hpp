// A damaged event log, found when the program starts and kept aside: with its pages
// damaged and its header intact, events.db opens and then fails every read and write
// ("malformed"), so nothing of the night would be recorded. A new log records it instead,
// and the old file stays for whoever can mend it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/event_log.hpp"
#include "core/expected.hpp"

namespace dw {

// Whether `error` says the file is damaged (SQLite's "malformed" or "not a database"),
// rather than busy, locked or out of room.
bool is_damaged_event_log_error(const EventLogError& error);

// What SQLite's "PRAGMA quick_check" finds wrong in the file's pages (its first line),
// none when they read whole. An error when the check could not run for another reason
// (a lock held past the busy time-out).
Expected<std::optional<std::string>, EventLogError> find_event_log_damage(EventLog& log);

// Renames `path` to the first free "{name}.unreadable-{n}" and its write-ahead file to
// "{name}.unreadable-{n}-wal" beside it (SQLite opens the two together), and removes its
// shared-memory file; returns the name it is kept under. No connection of this process
// may hold the file open.
Expected<std::string, std::string> set_aside_event_log(const std::filesystem::path& path);

}  // namespace dw
