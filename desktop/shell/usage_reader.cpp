#include "desktop/shell/usage_reader.hpp"

#include "core/unicode.hpp"
#include "windows/platform_clock.hpp"

namespace dw {

Expected<EventLog, std::string> open_event_log_at(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "events.db";
    if (!is_valid_utf8(path.native())) return unexpected(std::string("Invalid path to event log"));
    auto log = open_event_log(path, [clock = PlatformClock{}] { return clock.now_utc(); });
    if (!log) return unexpected(log.error().to_string());
    return std::move(*log);
}

Expected<std::vector<HourlyUsageRecord>, std::string> read_usage_rows(const DriverHandle& handle, Instant from,
                                                                      Instant to) {
    return with_usage_reader(handle, [&](EventLog& log) -> Expected<std::vector<HourlyUsageRecord>, std::string> {
        auto rows = usage_in_seconds_range(log, from, to);
        if (!rows) {
            const DbError* cause = rows.error().source();
            return unexpected(cause ? cause->to_string() : rows.error().to_string());
        }
        return std::move(*rows);
    });
}

}  // namespace dw
