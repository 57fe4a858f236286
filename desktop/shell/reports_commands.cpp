// The reports window's data (get_reports_data) and the popover's week card
// (get_local_usage_summary). Both hold the `driver` slot while they gather, and the
// reader connection's lock only while they read. The reports window's first read begins
// as the window opens (prefetch_reports_data).
#include <fmt/format.h>

#include "core/catalog.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/driver_access.hpp"
#include "desktop/shell/local_usage_summary.hpp"
#include "desktop/shell/reports_data.hpp"
#include "desktop/shell/usage_reader.hpp"
#include "windows/platform_clock.hpp"
#include "windows/time_zone.hpp"

namespace dw::commands {

namespace {

// The events the nights are made of and the names, both read on the reader connection.
struct StoredHistory {
    std::vector<EventRow> events;
    std::unordered_map<std::string, std::string> names;
};

constexpr const char* kDaysOutOfRange = "days out of range";

Expected<ReportsData, std::string> gather_reports(DriverHandle& handle, const CommandArgs& args, std::uint32_t days) {
    const date::time_zone* zone = local_tz();
    const Instant now = PlatformClock{}.now_utc();
    const SettingsView view = copy_config_view(*handle.published);
    auto window = downtime_window(view.downtime_start, view.downtime_end);
    if (!window) return unexpected(std::move(window).error());
    auto range = report_range(now, days);
    if (!range) return unexpected(args.invalid("days", kDaysOutOfRange));

    auto rows = read_usage_rows(handle, range->from, range->to);
    if (!rows) return unexpected(std::move(rows).error());
    auto history = with_usage_reader(handle, [&](EventLog& log) -> Expected<StoredHistory, std::string> {
        StoredHistory h;
        // The whole history, for the streaks; the countdowns only where rows can show them.
        auto events = read_night_events(log, range->from, range->to);
        if (!events) return unexpected(std::move(events).error());
        h.events = std::move(*events);
        if (auto names = load_app_names(log)) h.names = std::move(*names);
        return h;
    });
    if (!history) return unexpected(std::move(history).error());
    const Catalog catalog = load_embedded_catalog();

    ReportInputs inputs;
    inputs.zone = zone;
    inputs.now = now;
    inputs.window = *window;
    inputs.downtime_start = view.downtime_start;
    inputs.downtime_end = view.downtime_end;
    inputs.strict_mode = view.strict_mode;
    inputs.days = days;
    inputs.usage = *rows;
    inputs.events = history->events;
    inputs.names = std::move(history->names);
    inputs.catalog = &catalog;
    return build_night_rows(std::move(inputs));
}

CommandResult read_reports_data(Application& app, const CommandArgs& args, std::uint32_t days) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    auto data = with_driver(**state, [&](DriverHandle& handle) { return gather_reports(handle, args, days); });
    if (!data) return unexpected(std::move(data).error());
    return serialize_reports_data(*data);
}

}  // namespace

CommandResult get_reports_data(Application& app, const CommandArgs& args) {
    auto days = args.u32("days");
    if (!days) return unexpected(std::move(days).error());
    // More would walk nights for minutes with the driver slot held.
    if (*days > kMaxReportDays) return unexpected(args.invalid("days", kDaysOutOfRange));
    if (auto kept = app.reports_prefetch().take(*days, app.options().monotonic_now())) return std::move(*kept);
    return read_reports_data(app, args, *days);
}

void prefetch_reports_data(Application& app) {
    auto read = [&app] {
        const CommandArgs args("get_reports_data", fmt::format(R"({{"days":{}}})", kReportsPageDays));
        return read_reports_data(app, args, kReportsPageDays);
    };
    app.reports_prefetch().begin(app.runtime(), kReportsPageDays, std::move(read), app.options().monotonic_now());
}

CommandResult get_local_usage_summary(Application& app, const CommandArgs& args) {
    // Checked, but the period is always the current week.
    auto days = args.u32("days");
    if (!days) return unexpected(std::move(days).error());
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    auto summary = with_driver(**state, [](DriverHandle& handle) { return build_local_usage_summary(handle); });
    if (!summary) return unexpected(std::move(summary).error());
    return serialize_local_usage_summary(*summary);
}

}  // namespace dw::commands
