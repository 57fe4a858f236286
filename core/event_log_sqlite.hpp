// A thin RAII layer over the SQLite C API for events.db: a connection, prepared
// statements with numbered parameters, typed column reads, and the error value they give.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dw {

// An error of the database layer: one of SQLite's own (with its extended result code)
// or one found while binding or reading values.
struct DbError {
    enum class Kind {
        Sqlite,                   // a failing SQLite call; `code` is the extended result code
        InvalidPath,              // the path is not UTF-8 or holds a NUL
        NoRows,                   // a query that must yield a row yielded none
        InvalidColumnType,        // a column of another storage type than the one read
        IntegralValueOutOfRange,  // an integer column outside the target type
        Conversion,               // a column's text could not be converted (not UTF-8, not a date)
        InvalidParameterCount,    // a statement with parameters where none were given
        ParameterOutOfRange,      // a value that does not fit the parameter's SQLite type
        ExecuteReturnedResults,   // a statement meant to return nothing returned rows
        RandomSource,             // the operating system's random source failed
    };
    Kind kind = Kind::Sqlite;
    int code = 0;
    std::string message;

    bool is_no_rows() const { return kind == Kind::NoRows; }
    bool is_busy() const { return kind == Kind::Sqlite && (code & 0xff) == SQLITE_BUSY; }
    const std::string& to_string() const { return message; }
    // Kind name and message, for diagnostics: `Sqlite(5, "database is locked")`.
    std::string debug_string() const;
    bool operator==(const DbError&) const = default;
};

namespace sqlite {

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* st) const noexcept { sqlite3_finalize(st); }
};

// The error SQLite reports for `rc` on `db` (its message when it has one).
DbError error_from(sqlite3* db, int rc);

// Read-only view of the current row of a statement.
class Row {
public:
    explicit Row(sqlite3_stmt* st) : st_(st) {}
    int column_count() const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int index) const;
    // INTEGER columns only.
    Expected<std::int64_t, DbError> get_i64(int index) const;
    // TEXT columns only, and only well-formed UTF-8.
    Expected<std::string, DbError> get_text(int index) const;
    // The same without a copy; valid until the statement steps, resets or is dropped.
    Expected<std::string_view, DbError> get_text_view(int index) const;
    // NULL reads as none, TEXT as the text.
    Expected<std::optional<std::string>, DbError> get_optional_text(int index) const;

    DbError invalid_column_type(int index) const;
    DbError out_of_range(int index, std::int64_t value) const;
    DbError conversion(int index, std::string_view what) const;

private:
    sqlite3_stmt* st_;
};

// One prepared statement; finalized when dropped. It must not outlive its connection.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}

    int parameter_count() const;
    // Parameters are numbered from 1, as ?1, ?2 in the statement text. Text is copied.
    Expected<void, DbError> bind(int index, std::int64_t value);
    // Unsigned values are stored as signed 64-bit integers; above that range is refused.
    Expected<void, DbError> bind_u64(int index, std::uint64_t value);
    Expected<void, DbError> bind(int index, std::string_view text);
    // true when a row is ready, false when the statement is done.
    Expected<bool, DbError> step();
    // Steps to the end and fails if any row comes back.
    Expected<void, DbError> execute();
    void reset();
    Row row() const { return Row(st_.get()); }
    sqlite3_stmt* handle() const { return st_.get(); }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> st_;
};

// One open database connection; closed when dropped.
class Connection {
public:
    Connection() = default;
    // Opens with the given SQLITE_OPEN_* flags; no half-open connection is ever returned.
    static Expected<Connection, DbError> open(const std::string& path, int flags);

    // Prepares exactly one statement; `sql` must hold nothing after it but white space.
    Expected<Statement, DbError> prepare(std::string_view sql);
    // Runs each statement of a batch in turn; none may take parameters or return rows.
    Expected<void, DbError> execute_batch(std::string_view sql);
    Expected<void, DbError> set_busy_timeout(int ms);
    Expected<void, DbError> enable_extended_result_codes();
    std::int64_t last_insert_rowid() const;
    sqlite3* handle() const { return db_.get(); }
    explicit operator bool() const { return db_ != nullptr; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, ConnectionCloser> db_;
};

}  // namespace sqlite

}  // namespace dw
