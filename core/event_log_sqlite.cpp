#include "core/event_log_sqlite.hpp"

#include <fmt/format.h>

#include <cctype>
#include <limits>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/unicode.hpp"

namespace dw {

namespace {

std::string_view kind_name(DbError::Kind k) {
    switch (k) {
        case DbError::Kind::Sqlite: return "Sqlite";
        case DbError::Kind::InvalidPath: return "InvalidPath";
        case DbError::Kind::NoRows: return "NoRows";
        case DbError::Kind::InvalidColumnType: return "InvalidColumnType";
        case DbError::Kind::IntegralValueOutOfRange: return "IntegralValueOutOfRange";
        case DbError::Kind::Conversion: return "Conversion";
        case DbError::Kind::InvalidParameterCount: return "InvalidParameterCount";
        case DbError::Kind::ParameterOutOfRange: return "ParameterOutOfRange";
        case DbError::Kind::ExecuteReturnedResults: return "ExecuteReturnedResults";
        case DbError::Kind::RandomSource: return "RandomSource";
    }
    return "Unknown";
}

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

bool only_space(std::string_view s) {
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::string DbError::debug_string() const {
    if (kind == Kind::Sqlite) return fmt::format("Sqlite({}, \"{}\")", code, message);
    return fmt::format("{}(\"{}\")", kind_name(kind), message);
}

namespace sqlite {

DbError error_from(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    // sqlite3_errmsg describes the connection's latest error, which is the one of `rc`
    // only when the codes agree; otherwise fall back to the code's own text.
    if (!db || sqlite3_extended_errcode(db) != rc || !msg) msg = sqlite3_errstr(rc);
    return DbError{DbError::Kind::Sqlite, rc, msg ? msg : "unknown error"};
}

int Row::column_count() const { return sqlite3_column_count(st_); }

int Row::column_type(int index) const { return sqlite3_column_type(st_, index); }

DbError Row::invalid_column_type(int index) const {
    const char* name = sqlite3_column_name(st_, index);
    return DbError{DbError::Kind::InvalidColumnType, 0,
                   fmt::format("Invalid column type {} at index: {}, name: {}", type_name(column_type(index)), index,
                               name ? name : "")};
}

DbError Row::out_of_range(int index, std::int64_t value) const {
    return DbError{DbError::Kind::IntegralValueOutOfRange, 0,
                   fmt::format("Integer {} out of range at index {}", value, index)};
}

DbError Row::conversion(int index, std::string_view what) const {
    return DbError{DbError::Kind::Conversion, 0,
                   fmt::format("Conversion error from type {} at index: {}, {}", type_name(column_type(index)), index,
                               what)};
}

// Column values are read through sqlite3_column_value, one library call per column
// instead of three; that is safe because a connection is used by one thread at a time.
Expected<std::int64_t, DbError> Row::get_i64(int index) const {
    sqlite3_value* v = sqlite3_column_value(st_, index);
    if (!v || sqlite3_value_type(v) != SQLITE_INTEGER) return unexpected(invalid_column_type(index));
    return static_cast<std::int64_t>(sqlite3_value_int64(v));
}

Expected<std::string_view, DbError> Row::get_text_view(int index) const {
    sqlite3_value* v = sqlite3_column_value(st_, index);
    if (!v || sqlite3_value_type(v) != SQLITE_TEXT) return unexpected(invalid_column_type(index));
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    std::string_view text(p ? p : "", p ? static_cast<std::size_t>(sqlite3_value_bytes(v)) : 0);
    if (!is_valid_utf8(text)) return unexpected(conversion(index, "invalid UTF-8"));
    return text;
}

Expected<std::string, DbError> Row::get_text(int index) const {
    auto view = get_text_view(index);
    if (!view) return unexpected(std::move(view).error());
    return std::string(*view);
}

Expected<std::optional<std::string>, DbError> Row::get_optional_text(int index) const {
    if (column_type(index) == SQLITE_NULL && index >= 0 && index < column_count())
        return std::optional<std::string>{};
    auto t = get_text(index);
    if (!t) return unexpected(std::move(t).error());
    return std::optional<std::string>{std::move(*t)};
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(st_.get()); }

Expected<void, DbError> Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(st_.get(), index, value);
    if (rc != SQLITE_OK) return unexpected(error_from(db_, rc));
    return {};
}

Expected<void, DbError> Statement::bind_u64(int index, std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return unexpected(DbError{DbError::Kind::ParameterOutOfRange, 0,
                                  fmt::format("Parameter {} value {} is out of range of a 64-bit integer", index, value)});
    return bind(index, static_cast<std::int64_t>(value));
}

Expected<void, DbError> Statement::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(st_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return unexpected(error_from(db_, rc));
    return {};
}

Expected<bool, DbError> Statement::step() {
    int rc = sqlite3_step(st_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    auto err = error_from(db_, rc);
    sqlite3_reset(st_.get());
    return unexpected(std::move(err));
}

Expected<void, DbError> Statement::execute() {
    auto r = step();
    if (!r) return unexpected(std::move(r).error());
    if (*r) {
        reset();
        return unexpected(DbError{DbError::Kind::ExecuteReturnedResults, 0, "Execute returned results"});
    }
    return {};
}

void Statement::reset() { sqlite3_reset(st_.get()); }

Expected<Connection, DbError> Connection::open(const std::string& path, int flags) {
    if (path.find('\0') != std::string::npos || !is_valid_utf8(path))
        return unexpected(DbError{DbError::Kind::InvalidPath, 0, fmt::format("Invalid path: {}", json::sanitize_utf8(path))});
    // SQLite would create a database file with its own permissions; its journal files
    // take those of the database, so creating it private first keeps them all private.
    const bool named_file = !path.empty() && path != ":memory:" && !((flags & SQLITE_OPEN_URI) && path.starts_with("file:"));
    if ((flags & SQLITE_OPEN_CREATE) && named_file) (void)create_private_file(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection conn(raw);  // owns the handle even when the open failed
    if (rc != SQLITE_OK) {
        if (!raw) return unexpected(DbError{DbError::Kind::Sqlite, rc, sqlite3_errstr(rc)});
        // With extended codes still off, the handle reports the primary code.
        sqlite3_extended_result_codes(raw, 1);
        auto err = DbError{DbError::Kind::Sqlite, sqlite3_extended_errcode(raw), sqlite3_errmsg(raw)};
        return unexpected(std::move(err));
    }
    return conn;
}

Expected<Statement, DbError> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), 0, &st, &tail);
    Statement stmt(db_.get(), st);
    if (rc != SQLITE_OK) return unexpected(error_from(db_.get(), rc));
    if (!st) return unexpected(DbError{DbError::Kind::Sqlite, SQLITE_MISUSE, "empty statement"});
    if (tail && !only_space(std::string_view(tail, sql.data() + sql.size() - tail)))
        return unexpected(DbError{DbError::Kind::Sqlite, SQLITE_MISUSE, "Multiple statements provided"});
    return stmt;
}

Expected<void, DbError> Connection::execute_batch(std::string_view sql) {
    const char* p = sql.data();
    const char* end = sql.data() + sql.size();
    while (p < end) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db_.get(), p, static_cast<int>(end - p), 0, &st, &tail);
        Statement stmt(db_.get(), st);
        if (rc != SQLITE_OK) return unexpected(error_from(db_.get(), rc));
        p = tail ? tail : end;
        if (!st) continue;  // white space or a comment
        if (stmt.parameter_count() != 0)
            return unexpected(DbError{DbError::Kind::InvalidParameterCount, 0,
                                      fmt::format("Wrong number of parameters passed to query. Got 0, needed {}",
                                                  stmt.parameter_count())});
        if (auto r = stmt.execute(); !r) return unexpected(r.error());
    }
    return {};
}

Expected<void, DbError> Connection::set_busy_timeout(int ms) {
    int rc = sqlite3_busy_timeout(db_.get(), ms);
    if (rc != SQLITE_OK) return unexpected(error_from(db_.get(), rc));
    return {};
}

Expected<void, DbError> Connection::enable_extended_result_codes() {
    int rc = sqlite3_extended_result_codes(db_.get(), 1);
    if (rc != SQLITE_OK) return unexpected(error_from(db_.get(), rc));
    return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

}  // namespace sqlite

}  // namespace dw
