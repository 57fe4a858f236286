#include "bench/heavy_year.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalog.hpp"
#include "core/event_log.hpp"
#include "core/json_write.hpp"
#include "core/usage.hpp"

namespace dw::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kHistoryApps = 50;
constexpr int kEventsPerNight = 55;  // about 20,000 a year

void must_succeed(const Expected<void, DbError>& r) {
    if (!r) throw std::runtime_error(r.error().to_string());
}

}  // namespace

void write_heavy_year(const std::filesystem::path& db, Instant end) {
    const Instant kNow = end;
    const Instant kHistoryStart = end - std::chrono::hours(24 * kHistoryDays) - std::chrono::hours(10) - std::chrono::minutes(17);
    auto opened = open_event_log(db, [kNow] { return kNow; });
    if (!opened) throw std::runtime_error(opened.error().to_string());
    EventLog& log = *opened;
    must_succeed(log.connection().execute_batch("BEGIN"));
    const Catalog catalog = load_embedded_catalog();
    std::vector<std::string> apps;
    for (int i = 0; i < kHistoryApps; ++i)
        apps.push_back(i < int(catalog.apps.size()) ? catalog.apps[i].bundle_id : "other" + std::to_string(i) + ".exe");
    {
        auto upsert = log.prepare(sql::upsert_usage);
        if (!upsert) throw std::runtime_error(upsert.error().to_string());
        for (int h = 0; h < kHistoryDays * 24; ++h) {
            const std::string key = hour_key_text(kHistoryStart + h * 1h);
            for (const auto& app : apps) {
                must_succeed(upsert->bind(1, key));
                must_succeed(upsert->bind(2, app));
                must_succeed(upsert->bind(3, std::string_view("Europe/Berlin")));
                must_succeed(upsert->bind(4, std::int64_t{60 + h % 3000}));
                must_succeed(upsert->execute());
                upsert->reset();
            }
        }
    }
    for (int night = 0; night < kHistoryDays; ++night) {
        const Instant start = kHistoryStart + std::chrono::hours(24 * night) + 20h;  // 21:00 in Berlin in winter
        auto add = [&](std::string_view type, Instant t, json::Sorted payload) {
            if (auto r = append_event(log, type, t, "Europe/Berlin", payload); !r)
                throw std::runtime_error(r.error().to_string());
        };
        add("window_started", start, {{"planned_end", "x"}});
        for (int i = 0; i < kEventsPerNight - 4; ++i)
            add(i % 2 ? "grace_resolved" : "grace_started", start + 1h + i * 5min, {{"app_id", apps[i % kHistoryApps]}});
        if (night % 9 == 0) add("violation", start + 2h, {{"app_id", apps[night % kHistoryApps]}, {"foreground_seconds", 400}});
        if (night % 17 == 0) add("pause_used", start + 30min, json::Sorted::object());
        add("window_completed", start + 9h, {{"clean", night % 9 != 0}});
    }
    for (int i = 0; i < kHistoryApps; ++i) must_succeed(log.connection().execute_batch(
        "INSERT INTO app_names VALUES ('" + apps[i] + "', 'App " + std::to_string(i) + "', 'x')"));
    must_succeed(log.connection().execute_batch("COMMIT"));
}

}  // namespace dw::bench
