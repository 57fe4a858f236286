#include "desktop/shell/local_usage_summary.hpp"

#include <algorithm>
#include <map>

#include "core/catalog.hpp"
#include "core/local_date.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/shell/usage_reader.hpp"
#include "windows/app_paths.hpp"
#include "windows/platform_clock.hpp"
#include "windows/time_zone.hpp"

namespace dw {

namespace {

using namespace std::chrono_literals;

// Stored names first (an empty one included); an application without one is named from
// its executable, and that name is stored for the next call.
void add_display_names(const DriverHandle& handle, std::vector<TopApp>& apps) {
    (void)with_usage_reader(handle, [&](EventLog& log) -> Expected<void, std::string> {
        for (TopApp& app : apps) {
            if (auto stored = display_name_of(log, app.app_id); stored && *stored) {
                app.display_name = std::move(**stored);
                continue;
            }
            if (auto found = display_name_for_exe_id(app.app_id)) {
                (void)upsert_app_name(log, app.app_id, *found);
                app.display_name = std::move(*found);
            }
        }
        return {};
    });
}

}  // namespace

bool top_app_order(const TopApp& a, const TopApp& b) {
    if (a.active_seconds != b.active_seconds) return a.active_seconds > b.active_seconds;
    return a.app_id < b.app_id;
}

Expected<LocalUsageSummary, std::string> build_local_usage_summary(const DriverHandle& handle) {
    const date::time_zone* zone = local_tz();
    const Instant now = PlatformClock{}.now_utc();
    const auto today = std::chrono::floor<date::days>(ZonedMoment(zone, now).get_local_time());
    const unsigned since_monday = (date::weekday{today}.c_encoding() + 6) % 7;
    const auto monday = today - date::days{static_cast<int>(since_monday)};

    Instant from{}, to{};
    if (!add_checked(now, -std::chrono::duration_cast<Nanos>(std::chrono::hours(24 * (since_monday + 1))), from) ||
        !add_checked(now, std::chrono::duration_cast<Nanos>(1h), to))
        return unexpected(std::string("the current time is out of range"));
    auto rows = read_usage_rows(handle, from, to);
    if (!rows) return unexpected(std::move(rows).error());
    const Catalog catalog = load_embedded_catalog();

    std::map<date::local_days, UsageDay> days;
    for (auto day = monday; day <= today; day += date::days{1})
        days.emplace(day, UsageDay{format_local_date(LocalDate{day}), 0, 0});
    std::map<std::string, std::uint32_t> seconds_by_app;  // ascending app id
    LocalUsageSummary summary;
    for (const HourlyUsageRecord& row : *rows) {
        const auto local = ZonedMoment(zone, row.hour_start_utc).get_local_time();
        const auto day = std::chrono::floor<date::days>(local);
        auto entry = days.find(day);
        if (entry == days.end()) continue;
        const auto second_of_day = std::chrono::floor<std::chrono::seconds>(local - day).count();
        add_bucket(entry->second, static_cast<std::uint32_t>(second_of_day / 3600), row.active_seconds);
        auto& app_seconds = seconds_by_app[row.app_id];
        app_seconds = saturating_add(app_seconds, row.active_seconds);
        summary.total_active_seconds = saturating_add(summary.total_active_seconds, row.active_seconds);
    }
    for (auto& [day, usage] : days) summary.days.push_back(std::move(usage));

    for (const auto& [app_id, seconds] : seconds_by_app)
        summary.top_apps.push_back(TopApp{app_id, find_catalog_app(app_id, catalog), seconds, std::nullopt});
    std::stable_sort(summary.top_apps.begin(), summary.top_apps.end(), top_app_order);
    if (summary.top_apps.size() > kTopAppCount) summary.top_apps.resize(kTopAppCount);
    add_display_names(handle, summary.top_apps);

    summary.tz = zone->name();
    return summary;
}

std::string serialize_local_usage_summary(const LocalUsageSummary& summary) {
    json::Ordered j = json::Ordered::object();
    j["days"] = json::Ordered::array();
    for (const UsageDay& day : summary.days) j["days"].push_back(serialize_usage_day(day));
    j["top_apps"] = json::Ordered::array();
    for (const TopApp& app : summary.top_apps) j["top_apps"].push_back(serialize_top_app(app));
    j["total_active_seconds"] = summary.total_active_seconds;
    j["tz"] = summary.tz;
    return json::dump_compact(j);
}

}  // namespace dw
