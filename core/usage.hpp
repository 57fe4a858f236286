// Hourly usage buckets: the UTC hour key, the stored row and its reads and writes, and
// the conversion of buckets into local usage-hour rows for the reports.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/catalog_app.hpp"
#include "core/event_log.hpp"
#include "core/time.hpp"

namespace dw {

// The start of the UTC hour that holds `t`.
Instant hour_bucket_start(Instant t);
// The key text of the bucket holding `t`: whole seconds and "Z", "2025-01-15T22:00:00Z".
std::string hour_key_text(Instant t);

// One app_usage_hourly row in memory.
struct HourlyUsageRecord {
    Instant hour_start_utc{};
    std::string app_id;
    std::string local_tz;
    std::uint32_t active_seconds = 0;  // 0 to 3600
    bool synced = false;
    bool operator==(const HourlyUsageRecord&) const = default;
};

// A row of columns hour_start_utc, app_id, local_tz, active_seconds, synced. An
// unparsable hour or a column of the wrong type fails the row.
Expected<HourlyUsageRecord, EventLogError> map_usage_row(const sqlite::Row& row);

// Adds seconds to the bucket holding `hour` (capped at 3600 in total), stores the zone
// name and marks the bucket unsynced; one set apart for an earlier account stays apart
// (core/account_boundary.hpp).
Expected<void, EventLogError> add_usage_seconds(EventLog& log, Instant hour, std::string_view app_id,
                                                std::string_view local_tz, std::uint32_t seconds);
// At most `limit` unsynced buckets of hours before the one holding `before_hour` (the
// finished hours when given now), by hour then app id.
Expected<std::vector<HourlyUsageRecord>, EventLogError> unsynced_usage(EventLog& log, Instant before_hour,
                                                                       std::uint32_t limit);
Expected<void, EventLogError> mark_usage_synced(EventLog& log, Instant hour, std::string_view app_id);
// Buckets with from_hour <= start < to_hour, by hour then app id.
Expected<std::vector<HourlyUsageRecord>, EventLogError> usage_in_range(EventLog& log, Instant from_hour,
                                                                       Instant to_hour);
// The same bounded to the second rather than the hour: buckets with from <= start < to,
// each bound with its fraction dropped. A bound inside an hour leaves that hour's
// bucket out at the start and in at the end.
Expected<std::vector<HourlyUsageRecord>, EventLogError> usage_in_seconds_range(EventLog& log, Instant from,
                                                                               Instant to);

// One local usage-hour row of the reports window.
struct UsageHourRow {
    std::string local_date;  // "%Y-%m-%d" of the bucket's local start
    std::uint32_t local_hour = 0;  // 0 to 23
    std::string app_id;
    std::string category;
    std::uint32_t active_seconds = 0;
    bool operator==(const UsageHourRow&) const = default;
};

// The usage-hour rows of a list of buckets, produced one at a time while iterating: one
// per bucket with seconds, in the buckets' order. The buckets, the zone and the catalog
// entries must outlive the range.
class HourlyUsageRows {
public:
    HourlyUsageRows(std::span<const HourlyUsageRecord> records, const date::time_zone& zone,
                    std::span<const CatalogApp> entries)
        : records_(records), zone_(&zone), entries_(entries) {}

    class iterator {
    public:
        using value_type = UsageHourRow;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        const UsageHourRow& operator*() const { return row_; }
        const UsageHourRow* operator->() const { return &row_; }
        iterator& operator++() { advance(); return *this; }
        void operator++(int) { advance(); }
        bool operator==(std::default_sentinel_t) const { return parent_ == nullptr; }

    private:
        friend class HourlyUsageRows;
        explicit iterator(HourlyUsageRows* parent) : parent_(parent) { advance(); }
        void advance();
        HourlyUsageRows* parent_ = nullptr;
        std::size_t next_ = 0;
        UsageHourRow row_;
    };

    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() const { return {}; }

private:
    // Fills `row` from `record`. The zone offset, the date text and each application's
    // category are looked up once and reused while they hold.
    void convert(const HourlyUsageRecord& record, UsageHourRow& row);

    std::span<const HourlyUsageRecord> records_;
    const date::time_zone* zone_;
    std::span<const CatalogApp> entries_;
    date::sys_info info_{};
    bool have_info_ = false;
    date::sys_days last_day_{};
    std::string last_date_;
    std::unordered_map<std::string, std::string> categories_;
};

HourlyUsageRows hourly_usage_rows(std::span<const HourlyUsageRecord> records, const date::time_zone& zone,
                                  std::span<const CatalogApp> entries);

}  // namespace dw
