#include "core/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "core/uuid.hpp"
#include "core/utf8_path.hpp"

namespace dw {

namespace {

using Error = EventLogError;

template <class T>
Expected<T, Error> db_fail(DbError e) {
    return unexpected(Error::database_error(std::move(e)));
}

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kMaxPayloadDepth = 128;

// Deepest nesting of arrays and objects in a JSON text, strings skipped.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

json::Sorted parse_payload(std::string_view text) {
    if (nesting_depth(text) > kMaxPayloadDepth) return nullptr;
    auto v = json::Sorted::parse(text, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return nullptr;
    return v;
}

Expected<void, DbError> bind_one(sqlite::Statement& st, int index, std::uint64_t value) {
    return st.bind_u64(index, value);
}
Expected<void, DbError> bind_one(sqlite::Statement& st, int index, std::uint32_t value) {
    return st.bind(index, std::int64_t{value});
}
Expected<void, DbError> bind_one(sqlite::Statement& st, int index, std::string_view text) {
    return st.bind(index, text);
}

// Binds the values to ?1, ?2, ... in order.
template <class... Params>
Expected<void, Error> bind_all(sqlite::Statement& st, const Params&... params) {
    int index = 0;
    Expected<void, DbError> r;
    (void)((r = bind_one(st, ++index, params)) && ...);
    if (!r) return unexpected(Error::database_error(r.error()));
    return {};
}

// Prepares `sql`, binds the numbered parameters in order and collects every row
// through `map`. The first row that fails ends the read.
template <class Map, class... Params>
auto collect(EventLog& log, std::string_view sql, Map map, const Params&... params)
    -> Expected<std::vector<typename std::invoke_result_t<Map, const sqlite::Row&>::value_type>, Error> {
    using T = typename std::invoke_result_t<Map, const sqlite::Row&>::value_type;
    auto st = log.prepare(sql);
    if (!st) return unexpected(std::move(st).error());
    if (auto b = bind_all(*st, params...); !b) return unexpected(b.error());
    std::vector<T> out;
    for (;;) {
        auto more = st->step();
        if (!more) return db_fail<std::vector<T>>(std::move(more).error());
        if (!*more) break;
        auto item = map(st->row());
        if (!item) return unexpected(std::move(item).error());
        out.push_back(std::move(*item));
    }
    return out;
}

template <class... Params>
Expected<void, Error> run(EventLog& log, std::string_view sql, const Params&... params) {
    auto st = log.prepare(sql);
    if (!st) return unexpected(std::move(st).error());
    if (auto b = bind_all(*st, params...); !b) return unexpected(b.error());
    if (auto r = st->execute(); !r) return db_fail<void>(r.error());
    return {};
}

Expected<std::vector<EventRow>, Error> collect_events(EventLog& log, std::string_view sql, auto... params) {
    const Instant read_time = log.now();
    return collect(log, sql, [&](const sqlite::Row& row) { return map_event_row(row, read_time); }, params...);
}

}  // namespace

std::string EventLogError::to_string() const {
    switch (kind) {
        case Kind::DatabaseError: return fmt::format("Database error: {}", database.to_string());
        case Kind::JsonError: return fmt::format("JSON error: {}", json_message);
        case Kind::InvalidEventType: return "Invalid event type";
    }
    return "Invalid event type";
}

std::string EventLogError::debug_string() const {
    switch (kind) {
        case Kind::DatabaseError: return fmt::format("DatabaseError({})", database.debug_string());
        case Kind::JsonError: return fmt::format("JsonError(\"{}\")", json_message);
        case Kind::InvalidEventType: return "InvalidEventType";
    }
    return "InvalidEventType";
}

Expected<sqlite::Statement, EventLogError> EventLog::prepare(std::string_view sql) {
    auto st = conn_.prepare(sql);
    if (!st) return db_fail<sqlite::Statement>(std::move(st).error());
    return std::move(*st);
}

Expected<EventLog, EventLogError> open_event_log(const std::filesystem::path& path, NowFn now) {
    auto conn = sqlite::Connection::open(path_to_utf8(path), kOpenFlags);
    if (!conn) return db_fail<EventLog>(std::move(conn).error());
    // Both before the first statement, so that even the journal-mode switch waits for
    // another connection's lock instead of failing at once.
    if (auto r = conn->enable_extended_result_codes(); !r) return db_fail<EventLog>(r.error());
    if (auto r = conn->set_busy_timeout(kBusyTimeoutMs); !r) return db_fail<EventLog>(r.error());

    auto pragma = conn->prepare(sql::journal_mode_wal);
    if (!pragma) return db_fail<EventLog>(std::move(pragma).error());
    auto has_row = pragma->step();
    if (!has_row) return db_fail<EventLog>(std::move(has_row).error());
    if (!*has_row) return db_fail<EventLog>(DbError{DbError::Kind::NoRows, 0, "Query returned no rows"});
    if (auto mode = pragma->row().get_text(0); !mode) return db_fail<EventLog>(std::move(mode).error());
    pragma = {};

    for (std::string_view schema : {sql::create_events, sql::create_events_type_seq, sql::create_app_usage_hourly,
                                    sql::create_app_names, sql::create_app_usage_hourly_range,
                                    sql::create_events_occurred_at}) {
        if (auto r = conn->execute_batch(schema); !r) return db_fail<EventLog>(r.error());
    }
    return EventLog(std::move(*conn), std::move(now));
}

Expected<std::uint64_t, EventLogError> append_event(EventLog& log, std::string_view type, Instant occurred_at,
                                                    std::string_view local_tz, const json::Sorted& payload) {
    auto id = uuid_v4();
    if (!id)
        return db_fail<std::uint64_t>(
            DbError{DbError::Kind::RandomSource, 0, fmt::format("cannot read the random source: {}", id.error())});
    std::string payload_text;
    try {
        payload_text = json::dump_compact(payload);
    } catch (const json::Sorted::exception& e) {
        return unexpected(Error::json_error(e.what()));
    }
    const std::string when = format_rfc3339_offset(occurred_at);
    if (auto r = run(log, sql::insert_event, *id, when, local_tz, type, payload_text); !r)
        return unexpected(r.error());
    return static_cast<std::uint64_t>(log.connection().last_insert_rowid());
}

Expected<std::unordered_map<std::string, std::string>, EventLogError> load_app_names(EventLog& log) {
    auto st = log.prepare(sql::select_app_names);
    if (!st) return unexpected(std::move(st).error());
    std::unordered_map<std::string, std::string> names;
    for (;;) {
        auto more = st->step();
        if (!more) return db_fail<decltype(names)>(std::move(more).error());
        if (!*more) break;
        auto row = st->row();
        auto id = row.get_text(0);
        if (!id) return db_fail<decltype(names)>(std::move(id).error());
        auto name = row.get_text(1);
        if (!name) return db_fail<decltype(names)>(std::move(name).error());
        names.insert_or_assign(std::move(*id), std::move(*name));
    }
    return names;
}

Expected<void, EventLogError> upsert_app_name(EventLog& log, std::string_view app_id, std::string_view display_name) {
    return run(log, sql::upsert_app_name, app_id, display_name, format_rfc3339_offset(log.now()));
}

Expected<std::optional<std::string>, EventLogError> display_name_of(EventLog& log, std::string_view app_id) {
    auto names = collect(log, sql::display_name_of, [](const sqlite::Row& row) -> Expected<std::string, Error> {
        auto t = row.get_text(0);
        if (!t) return db_fail<std::string>(std::move(t).error());
        return std::move(*t);
    }, app_id);
    if (!names) return unexpected(std::move(names).error());
    if (names->empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(names->front())};
}

Expected<std::vector<EventRow>, EventLogError> events_by_type(EventLog& log, std::string_view type) {
    return collect_events(log, sql::events_of_type, type);
}

Expected<std::vector<EventRow>, EventLogError> events_in_range(EventLog& log, Instant from, Instant to) {
    return collect_events(log, sql::events_between, format_rfc3339_offset(from), format_rfc3339_offset(to));
}

Expected<std::vector<EventRow>, EventLogError> events_after(EventLog& log, std::uint64_t after) {
    return collect_events(log, sql::events_after, after);
}

Expected<std::optional<EventRow>, EventLogError> latest_window_started(EventLog& log) {
    auto st = log.prepare(sql::latest_window_started);
    if (!st) return unexpected(std::move(st).error());
    auto row = query_one_event(*st, log.now());
    if (!row) {
        if (row.error().is_no_rows()) return std::optional<EventRow>{};
        return unexpected(std::move(row).error());
    }
    return std::optional<EventRow>{std::move(*row)};
}

Expected<bool, EventLogError> window_completed_after(EventLog& log, std::uint64_t seq) {
    auto found = collect(log, sql::window_completed_after, [](const sqlite::Row& row) -> Expected<bool, Error> {
        auto v = row.get_i64(0);
        if (!v) return db_fail<bool>(std::move(v).error());
        return *v != 0;
    }, seq);
    if (!found) return unexpected(std::move(found).error());
    if (found->empty()) return db_fail<bool>(DbError{DbError::Kind::NoRows, 0, "Query returned no rows"});
    return bool(found->front());
}

Expected<bool, EventLogError> night_window_started(EventLog& log, std::string_view night) {
    auto found = collect(log, sql::night_window_started, [](const sqlite::Row& row) -> Expected<bool, Error> {
        auto v = row.get_i64(0);
        if (!v) return db_fail<bool>(std::move(v).error());
        return *v != 0;
    }, night);
    if (!found) return unexpected(std::move(found).error());
    if (found->empty()) return db_fail<bool>(DbError{DbError::Kind::NoRows, 0, "Query returned no rows"});
    return bool(found->front());
}

Expected<std::vector<EventRow>, EventLogError> unsynced_events(EventLog& log, std::uint32_t limit) {
    return collect_events(log, sql::unsynced_events, limit);
}

Expected<void, EventLogError> mark_events_synced(EventLog& log, std::uint64_t up_to_seq) {
    return run(log, sql::mark_events_synced, up_to_seq);
}

Expected<EventRow, EventLogError> query_one_event(sqlite::Statement& statement, Instant read_time) {
    if (int n = statement.parameter_count(); n != 0)
        return db_fail<EventRow>(DbError{DbError::Kind::InvalidParameterCount, 0,
                                         fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", n)});
    auto more = statement.step();
    if (!more) return db_fail<EventRow>(std::move(more).error());
    if (!*more) {
        statement.reset();
        return db_fail<EventRow>(DbError{DbError::Kind::NoRows, 0, "Query returned no rows"});
    }
    auto row = map_event_row(statement.row(), read_time);
    statement.reset();
    return row;
}

Expected<EventRow, EventLogError> map_event_row(const sqlite::Row& row, Instant read_time) {
    EventRow ev;
    auto seq = row.get_i64(0);
    if (!seq) return db_fail<EventRow>(std::move(seq).error());
    if (*seq < 0) return db_fail<EventRow>(row.out_of_range(0, *seq));
    ev.seq = static_cast<std::uint64_t>(*seq);

    // The two texts that are parsed are read in place; the others are kept.
    std::string* kept[] = {&ev.event_id, nullptr, &ev.local_tz, &ev.type, nullptr};
    for (int i = 1; i <= 5; ++i) {
        auto t = row.get_text_view(i);
        if (!t) return db_fail<EventRow>(std::move(t).error());
        if (kept[i - 1]) {
            kept[i - 1]->assign(*t);
        } else if (i == 2) {
            auto when = parse_rfc3339(*t);
            ev.occurred_at = when ? *when : read_time;
        } else {
            ev.payload = parse_payload(*t);
        }
    }
    return ev;
}

Expected<std::optional<Instant>, EventLogError> last_activity_at(EventLog& log) {
    std::optional<Instant> last_event;
    {
        auto st = log.prepare(sql::last_event);
        if (!st) return unexpected(std::move(st).error());
        auto row = query_one_event(*st, log.now());
        if (row) last_event = row->occurred_at;
        else if (!row.error().is_no_rows()) return unexpected(std::move(row).error());
    }
    std::optional<Instant> bucket_end;
    {
        auto hours = collect(log, sql::newest_usage_hour,
                             [](const sqlite::Row& row) -> Expected<std::optional<std::string>, Error> {
                                 auto t = row.get_optional_text(0);
                                 if (!t) return db_fail<std::optional<std::string>>(std::move(t).error());
                                 return std::move(*t);
                             });
        if (!hours) return unexpected(std::move(hours).error());
        if (!hours->empty() && hours->front()) {
            Instant end;
            auto start = parse_rfc3339(*hours->front());
            if (start && add_checked(*start, std::chrono::seconds(3600), end)) bucket_end = end;
        }
    }
    if (last_event && bucket_end) return std::optional<Instant>{std::max(*last_event, *bucket_end)};
    return last_event ? last_event : bucket_end;
}

}  // namespace dw
