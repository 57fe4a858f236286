// events.db: the append-only event log beside the hourly usage and application-name
// tables. Every connection is opened by open_event_log and used by one thread at a time;
// each thread that touches the store opens its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/event_log_sqlite.hpp"
#include "core/expected.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"

namespace dw {

// The event log's file in the application data folder.
inline constexpr const char* EVENT_LOG_FILE_NAME = "events.db";

// The text of every statement run against events.db. Values are always bound to the
// numbered parameters, never written into the text.
namespace sql {

inline constexpr std::string_view journal_mode_wal = "PRAGMA journal_mode=WAL";

inline constexpr std::string_view create_events =
    "CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT NOT NULL UNIQUE, "
    "occurred_at TEXT NOT NULL, local_tz TEXT NOT NULL, type TEXT NOT NULL, payload TEXT NOT NULL, "
    "synced INTEGER NOT NULL DEFAULT 0)";
inline constexpr std::string_view create_events_type_seq =
    "CREATE INDEX IF NOT EXISTS events_type_seq ON events(type, seq)";
// One batch, run statement by statement.
inline constexpr std::string_view create_app_usage_hourly =
    "CREATE TABLE IF NOT EXISTS app_usage_hourly (hour_start_utc TEXT NOT NULL, app_id TEXT NOT NULL, "
    "local_tz TEXT NOT NULL, active_seconds INTEGER NOT NULL DEFAULT 0, synced INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (hour_start_utc, app_id));\n"
    "CREATE INDEX IF NOT EXISTS app_usage_hourly_synced ON app_usage_hourly(synced, hour_start_utc);";
inline constexpr std::string_view create_app_names =
    "CREATE TABLE IF NOT EXISTS app_names (app_id TEXT PRIMARY KEY, display_name TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)";

// Not part of the stored data: a covering index so that the reports' range read over a
// year of buckets is served from the index alone, without a table lookup per row.
inline constexpr std::string_view create_app_usage_hourly_range =
    "CREATE INDEX IF NOT EXISTS app_usage_hourly_range ON app_usage_hourly(hour_start_utc, app_id, local_tz, "
    "active_seconds, synced)";
// Not part of the stored data either: the events' time, so that a range read costs what
// the range holds rather than what the whole log holds.
inline constexpr std::string_view create_events_occurred_at =
    "CREATE INDEX IF NOT EXISTS events_occurred_at ON events(occurred_at)";

inline constexpr std::string_view insert_event =
    "INSERT INTO events (event_id, occurred_at, local_tz, type, payload, synced) VALUES (?1, ?2, ?3, ?4, ?5, 0)";
inline constexpr std::string_view select_app_names = "SELECT app_id, display_name FROM app_names";
inline constexpr std::string_view upsert_app_name =
    "INSERT INTO app_names (app_id, display_name, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(app_id) DO UPDATE "
    "SET display_name = excluded.display_name, updated_at = excluded.updated_at";
inline constexpr std::string_view events_of_type =
    "SELECT seq, event_id, occurred_at, local_tz, type, payload FROM events WHERE type = ?1 ORDER BY seq ASC";
inline constexpr std::string_view events_between =
    "SELECT seq, event_id, occurred_at, local_tz, type, payload FROM events WHERE occurred_at >= ?1 AND "
    "occurred_at <= ?2 ORDER BY seq ASC";
inline constexpr std::string_view latest_window_started =
    "SELECT seq, event_id, occurred_at, local_tz, type, payload FROM events WHERE type = 'window_started' "
    "ORDER BY seq DESC LIMIT 1";
inline constexpr std::string_view window_completed_after =
    "SELECT EXISTS(SELECT 1 FROM events WHERE type = 'window_completed' AND seq > ?1)";
inline constexpr std::string_view night_window_started =
    "SELECT EXISTS(SELECT 1 FROM events WHERE type = 'window_started' AND "
    "CASE WHEN json_valid(payload) THEN json_extract(payload, '$.night') END = ?1)";
inline constexpr std::string_view last_event =
    "SELECT seq, event_id, occurred_at, local_tz, type, payload FROM events ORDER BY seq DESC LIMIT 1";
inline constexpr std::string_view newest_usage_hour = "SELECT MAX(hour_start_utc) FROM app_usage_hourly";
inline constexpr std::string_view events_after =
    "SELECT seq, event_id, occurred_at, local_tz, type, payload FROM events WHERE seq > ?1 ORDER BY seq ASC";
inline constexpr std::string_view upsert_usage =
    "INSERT INTO app_usage_hourly (hour_start_utc, app_id, local_tz, active_seconds, synced) VALUES (?1, ?2, ?3, "
    "MIN(3600, ?4), 0) ON CONFLICT(hour_start_utc, app_id) DO UPDATE SET active_seconds = MIN(3600, "
    "active_seconds + excluded.active_seconds), local_tz = excluded.local_tz, "
    "synced = CASE app_usage_hourly.synced WHEN 2 THEN 2 ELSE 0 END";
inline constexpr std::string_view unsynced_usage =
    "SELECT hour_start_utc, app_id, local_tz, active_seconds, synced FROM app_usage_hourly WHERE synced = 0 AND "
    "hour_start_utc < ?1 ORDER BY hour_start_utc ASC, app_id ASC LIMIT ?2";
inline constexpr std::string_view mark_usage_synced =
    "UPDATE app_usage_hourly SET synced = 1 WHERE hour_start_utc = ?1 AND app_id = ?2";
inline constexpr std::string_view unsynced_events =
    "SELECT seq, event_id, occurred_at, local_tz, type, payload FROM events WHERE synced = 0 ORDER BY seq ASC "
    "LIMIT ?1";
inline constexpr std::string_view mark_events_synced = "UPDATE events SET synced = 1 WHERE seq <= ?1";
inline constexpr std::string_view count_usage_between =
    "SELECT COUNT(*) FROM app_usage_hourly WHERE hour_start_utc >= ?1 AND hour_start_utc < ?2";
inline constexpr std::string_view usage_between =
    "SELECT hour_start_utc, app_id, local_tz, active_seconds, synced FROM app_usage_hourly WHERE hour_start_utc >= "
    "?1 AND hour_start_utc < ?2 ORDER BY hour_start_utc ASC, app_id ASC";
inline constexpr std::string_view display_name_of = "SELECT display_name FROM app_names WHERE app_id = ?1";

}  // namespace sql

// The error of every event-log operation.
struct EventLogError {
    enum class Kind { DatabaseError, JsonError, InvalidEventType };
    Kind kind = Kind::DatabaseError;
    DbError database;          // DatabaseError: the cause
    std::string json_message;  // JsonError: the JSON library's message

    static EventLogError database_error(DbError e) { return {Kind::DatabaseError, std::move(e), {}}; }
    static EventLogError json_error(std::string message) { return {Kind::JsonError, {}, std::move(message)}; }
    static EventLogError invalid_event_type() { return {Kind::InvalidEventType, {}, {}}; }

    // "Database error: {}", "JSON error: {}" or "Invalid event type".
    std::string to_string() const;
    // The variant's name with the cause's debug form: `DatabaseError(Sqlite(5, "..."))`.
    std::string debug_string() const;
    // The underlying cause, if the variant carries a database error.
    const DbError* source() const { return kind == Kind::DatabaseError ? &database : nullptr; }
    bool is_no_rows() const { return kind == Kind::DatabaseError && database.is_no_rows(); }
};

// One row of `events` as read back.
struct EventRow {
    std::uint64_t seq = 0;
    std::string event_id;
    Instant occurred_at{};
    std::string local_tz;
    std::string type;
    json::Sorted payload;  // JSON null when the stored text does not parse
    bool operator==(const EventRow&) const = default;
};

// Where "now" comes from for updated_at stamps and for unreadable occurred_at texts: the
// caller's clock, since core reads none of its own.
using NowFn = std::function<Instant()>;

// An open connection to events.db. Movable, not copyable; not for two threads at once.
class EventLog {
public:
    // Prepares one of the statements above (or the caller's own).
    Expected<sqlite::Statement, EventLogError> prepare(std::string_view sql);
    sqlite::Connection& connection() { return conn_; }
    Instant now() const { return now_ ? now_() : Instant{}; }

private:
    friend Expected<EventLog, EventLogError> open_event_log(const std::filesystem::path&, NowFn);
    EventLog(sqlite::Connection conn, NowFn now) : conn_(std::move(conn)), now_(std::move(now)) {}
    sqlite::Connection conn_;
    NowFn now_;
};

// Opens (creating when missing) the file, in WAL mode with a 5000 ms busy timeout and
// extended result codes, and creates the schema. `now` is the connection's clock; without
// one its stamps and read-back times are the Unix epoch, never the system clock.
Expected<EventLog, EventLogError> open_event_log(const std::filesystem::path& path, NowFn now);

// Appends one event with a fresh version-4 id; returns its `seq`. `occurred_at` is stored
// in the "+00:00" form and the payload as compact JSON with sorted keys.
Expected<std::uint64_t, EventLogError> append_event(EventLog& log, std::string_view type, Instant occurred_at,
                                                    std::string_view local_tz, const json::Sorted& payload);

Expected<std::unordered_map<std::string, std::string>, EventLogError> load_app_names(EventLog& log);
// Inserts or replaces the display name, stamping updated_at with the log's now.
Expected<void, EventLogError> upsert_app_name(EventLog& log, std::string_view app_id, std::string_view display_name);
// The stored display name of one application, if any.
Expected<std::optional<std::string>, EventLogError> display_name_of(EventLog& log, std::string_view app_id);

// Events of one type in ascending seq.
Expected<std::vector<EventRow>, EventLogError> events_by_type(EventLog& log, std::string_view type);
// Events whose stored occurred_at text lies between the two instants' texts (both
// included), in ascending seq.
Expected<std::vector<EventRow>, EventLogError> events_in_range(EventLog& log, Instant from, Instant to);
// Events with a seq above `after`, ascending.
Expected<std::vector<EventRow>, EventLogError> events_after(EventLog& log, std::uint64_t after);
// The newest window_started event, if any.
Expected<std::optional<EventRow>, EventLogError> latest_window_started(EventLog& log);
// Whether a window_completed event has a seq above `seq`.
Expected<bool, EventLogError> window_completed_after(EventLog& log, std::uint64_t seq);

// Whether a window_started event names `night` ("%Y-%m-%d") in its payload.
Expected<bool, EventLogError> night_window_started(EventLog& log, std::string_view night);

// At most `limit` rows not yet acknowledged by the server, ascending seq.
Expected<std::vector<EventRow>, EventLogError> unsynced_events(EventLog& log, std::uint32_t limit);
// Marks every row with seq <= `up_to_seq` as synced. The uploader passes
// min(acked seq, highest seq of the batch it sent).
Expected<void, EventLogError> mark_events_synced(EventLog& log, std::uint64_t up_to_seq);

// The first row of a statement without parameters, or the "no rows" DatabaseError.
// `read_time` stands in for an occurred_at text that does not parse.
Expected<EventRow, EventLogError> query_one_event(sqlite::Statement& statement, Instant read_time);
// A row of columns seq, event_id, occurred_at, local_tz, type, payload. An unparsable
// occurred_at becomes `read_time`, an unparsable payload JSON null.
Expected<EventRow, EventLogError> map_event_row(const sqlite::Row& row, Instant read_time);

// The later of the last event's instant and the end of the newest usage bucket.
Expected<std::optional<Instant>, EventLogError> last_activity_at(EventLog& log);

}  // namespace dw
