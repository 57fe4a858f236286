#include "core/account_boundary.hpp"

#include <sqlite3.h>

#include "core/event_log_sqlite.hpp"

namespace dw {

namespace {

Expected<std::int64_t, DbError> boundary_changed_rows(EventLog& log, std::string_view text) {
    auto st = log.connection().prepare(text);
    if (!st) return unexpected(std::move(st).error());
    if (auto done = st->execute(); !done) return unexpected(std::move(done).error());
    return static_cast<std::int64_t>(sqlite3_changes(log.connection().handle()));
}

}  // namespace

Expected<AccountBoundary, EventLogError> end_account_uploads(EventLog& log) {
    auto fail = [](DbError e) { return unexpected(EventLogError::database_error(std::move(e))); };
    if (auto began = log.connection().execute_batch("BEGIN IMMEDIATE"); !began) return fail(std::move(began).error());
    AccountBoundary out;
    auto events = boundary_changed_rows(log, sql::end_account_events);
    auto usage = events ? boundary_changed_rows(log, sql::end_account_usage) : Expected<std::int64_t, DbError>(0);
    if (events && usage) {
        if (auto committed = log.connection().execute_batch("COMMIT"); committed) {
            out.events = *events;
            out.usage_hours = *usage;
            return out;
        } else {
            (void)log.connection().execute_batch("ROLLBACK");
            return fail(std::move(committed).error());
        }
    }
    (void)log.connection().execute_batch("ROLLBACK");
    return fail(!events ? std::move(events).error() : std::move(usage).error());
}

}  // namespace dw
