// The reports' events.db connection in the driver handle: opened by the first reports
// command that needs it, then used, under its own lock, for every read of the reports
// and of the week card.
#pragma once

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/event_log.hpp"
#include "core/expected.hpp"
#include "core/usage.hpp"
#include "desktop/driver/driver_handle.hpp"

namespace dw {

inline constexpr const char* USAGE_READER_POISONED_TEXT = "usage reader lock poisoned";

// events.db in `data_dir`, opened with its schema and the platform clock for its
// stamps: "Invalid path to event log" for a path that is not UTF-8, else the event
// log's display text.
Expected<EventLog, std::string> open_event_log_at(const std::filesystem::path& data_dir);

// Runs `use(EventLog&)` on the handle's reader connection with its lock held, opening
// the connection first when the slot is empty (a failed open leaves it empty). `use`
// returns an Expected<T, std::string>; the lock's failure is "usage reader lock
// poisoned".
template <class F>
auto with_usage_reader(const DriverHandle& handle, F&& use) -> std::invoke_result_t<F&, EventLog&> {
    using R = std::invoke_result_t<F&, EventLog&>;
    if (!handle.usage_reader) return unexpected(std::string(USAGE_READER_POISONED_TEXT));
    auto result = handle.usage_reader->with([&](std::optional<EventLog>& log) -> R {
        if (!log) {
            auto opened = open_event_log_at(handle.data_dir);
            if (!opened) return unexpected(std::move(opened).error());
            log = std::move(*opened);
        }
        return use(*log);
    });
    if (!result) return unexpected(std::string(USAGE_READER_POISONED_TEXT));
    return std::move(result).value();
}

// The stored hour buckets with from <= start < to, both bounds to the whole second, by
// hour then application; a failed query gives the database's own message.
Expected<std::vector<HourlyUsageRecord>, std::string> read_usage_rows(const DriverHandle& handle, Instant from,
                                                                      Instant to);

}  // namespace dw
