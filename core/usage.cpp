#include "core/usage.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/catalog.hpp"

namespace dw {

namespace {

using Error = EventLogError;

Expected<void, Error> check(Expected<void, DbError> r) {
    if (!r) return unexpected(Error::database_error(r.error()));
    return {};
}

// Rows of one read come sorted by hour, so consecutive rows mostly share the key text:
// it is parsed once per distinct text.
struct HourKeyCache {
    std::string text;
    Instant value{};
    bool valid = false;
};

Expected<HourlyUsageRecord, Error> map_row(const sqlite::Row& row, HourKeyCache& cache) {
    auto fail = [](DbError e) { return unexpected(Error::database_error(std::move(e))); };
    HourlyUsageRecord rec;
    auto hour = row.get_text_view(0);
    if (!hour) return fail(std::move(hour).error());
    if (!cache.valid || cache.text != *hour) {
        cache.valid = false;
        auto start = parse_rfc3339(*hour);
        if (!start) return fail(row.conversion(0, start.error()));
        cache.text.assign(*hour);
        cache.value = *start;
        cache.valid = true;
    }
    rec.hour_start_utc = cache.value;
    auto app = row.get_text_view(1);
    if (!app) return fail(std::move(app).error());
    rec.app_id.assign(*app);
    auto tz = row.get_text_view(2);
    if (!tz) return fail(std::move(tz).error());
    rec.local_tz.assign(*tz);
    auto secs = row.get_i64(3);
    if (!secs) return fail(std::move(secs).error());
    if (*secs < 0 || *secs > std::numeric_limits<std::uint32_t>::max()) return fail(row.out_of_range(3, *secs));
    rec.active_seconds = static_cast<std::uint32_t>(*secs);
    auto synced = row.get_i64(4);
    if (!synced) return fail(std::move(synced).error());
    rec.synced = *synced != 0;
    return rec;
}

// `expected` rows are made room for at once, so that a long read never regrows.
Expected<std::vector<HourlyUsageRecord>, Error> read_records(sqlite::Statement& st, std::size_t expected = 0) {
    std::vector<HourlyUsageRecord> out;
    out.reserve(expected);
    HourKeyCache cache;
    for (;;) {
        auto more = st.step();
        if (!more) return unexpected(Error::database_error(std::move(more).error()));
        if (!*more) break;
        auto rec = map_row(st.row(), cache);
        if (!rec) return unexpected(std::move(rec).error());
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace

Instant hour_bucket_start(Instant t) { return std::chrono::floor<std::chrono::hours>(t); }

std::string hour_key_text(Instant t) { return format_rfc3339_whole_z(hour_bucket_start(t)); }

Expected<HourlyUsageRecord, EventLogError> map_usage_row(const sqlite::Row& row) {
    HourKeyCache cache;
    return map_row(row, cache);
}

Expected<void, EventLogError> add_usage_seconds(EventLog& log, Instant hour, std::string_view app_id,
                                                std::string_view local_tz, std::uint32_t seconds) {
    auto st = log.prepare(sql::upsert_usage);
    if (!st) return unexpected(std::move(st).error());
    if (auto r = check(st->bind(1, hour_key_text(hour))); !r) return r;
    if (auto r = check(st->bind(2, app_id)); !r) return r;
    if (auto r = check(st->bind(3, local_tz)); !r) return r;
    if (auto r = check(st->bind(4, std::int64_t{seconds})); !r) return r;
    return check(st->execute());
}

Expected<std::vector<HourlyUsageRecord>, EventLogError> unsynced_usage(EventLog& log, Instant before_hour,
                                                                       std::uint32_t limit) {
    auto st = log.prepare(sql::unsynced_usage);
    if (!st) return unexpected(std::move(st).error());
    if (auto r = check(st->bind(1, hour_key_text(before_hour))); !r) return unexpected(r.error());
    if (auto r = check(st->bind(2, std::int64_t{limit})); !r) return unexpected(r.error());
    return read_records(*st);
}

Expected<void, EventLogError> mark_usage_synced(EventLog& log, Instant hour, std::string_view app_id) {
    auto st = log.prepare(sql::mark_usage_synced);
    if (!st) return unexpected(std::move(st).error());
    if (auto r = check(st->bind(1, hour_key_text(hour))); !r) return r;
    if (auto r = check(st->bind(2, app_id)); !r) return r;
    return check(st->execute());
}

Expected<std::vector<HourlyUsageRecord>, EventLogError> usage_in_range(EventLog& log, Instant from_hour,
                                                                       Instant to_hour) {
    const std::string from_key = hour_key_text(from_hour);
    const std::string to_key = hour_key_text(to_hour);
    // Counted first over the covering index, which costs a fraction of the read.
    std::size_t rows = 0;
    {
        auto count = log.prepare(sql::count_usage_between);
        if (!count) return unexpected(std::move(count).error());
        if (auto r = check(count->bind(1, from_key)); !r) return unexpected(r.error());
        if (auto r = check(count->bind(2, to_key)); !r) return unexpected(r.error());
        auto more = count->step();
        if (!more) return unexpected(Error::database_error(std::move(more).error()));
        if (*more) {
            auto n = count->row().get_i64(0);
            if (!n) return unexpected(Error::database_error(std::move(n).error()));
            if (*n > 0) rows = static_cast<std::size_t>(*n);
        }
    }
    auto st = log.prepare(sql::usage_between);
    if (!st) return unexpected(std::move(st).error());
    if (auto r = check(st->bind(1, from_key)); !r) return unexpected(r.error());
    if (auto r = check(st->bind(2, to_key)); !r) return unexpected(r.error());
    return read_records(*st, rows);
}

Expected<std::vector<HourlyUsageRecord>, EventLogError> usage_in_seconds_range(EventLog& log, Instant from,
                                                                               Instant to) {
    auto st = log.prepare(sql::usage_between);
    if (!st) return unexpected(std::move(st).error());
    if (auto r = check(st->bind(1, format_rfc3339_whole_z(from))); !r) return unexpected(r.error());
    if (auto r = check(st->bind(2, format_rfc3339_whole_z(to))); !r) return unexpected(r.error());
    return read_records(*st);
}

void HourlyUsageRows::iterator::advance() {
    if (!parent_) return;
    const auto& records = parent_->records_;
    while (next_ < records.size() && records[next_].active_seconds == 0) ++next_;
    if (next_ == records.size()) {
        parent_ = nullptr;
        return;
    }
    parent_->convert(records[next_++], row_);
}

void HourlyUsageRows::convert(const HourlyUsageRecord& record, UsageHourRow& row) {
    const auto start = std::chrono::floor<std::chrono::seconds>(record.hour_start_utc);
    if (!have_info_ || start < info_.begin || start >= info_.end) {
        info_ = zone_->get_info(start);
        have_info_ = true;
    }
    const auto local = start + info_.offset;  // standard plus daylight-saving offset
    const auto day = std::chrono::floor<date::days>(local);
    if (last_date_.empty() || day != last_day_) {
        const date::year_month_day ymd{day};
        last_date_ = fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
        last_day_ = day;
    }
    row.local_date = last_date_;
    row.local_hour = static_cast<std::uint32_t>((local - day).count() / 3600);
    row.app_id = record.app_id;
    auto known = categories_.find(record.app_id);
    if (known == categories_.end())
        known = categories_.emplace(record.app_id, category_for_app(entries_, record.app_id)).first;
    row.category = known->second;
    row.active_seconds = record.active_seconds;
}

HourlyUsageRows hourly_usage_rows(std::span<const HourlyUsageRecord> records, const date::time_zone& zone,
                                  std::span<const CatalogApp> entries) {
    return HourlyUsageRows(records, zone, entries);
}

}  // namespace dw
