// The reports window's one call: get_reports_data for 120 days over a year of history
// (50 applications every hour, a year of night events), the whole command body from
// its arguments to the reply's text, on the program's application and driver handle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalog.hpp"
#include "core/config.hpp"
#include "core/event_log.hpp"
#include "core/usage.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/local_usage_summary.hpp"
#include "tests/shell/support/fake_shell.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/simulator.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

constexpr int kHistoryApps = 50;
constexpr int kHistoryDays = 365;
constexpr int kEventsPerNight = 55;  // about 20,000 a year
const Instant kHistoryStart = Instant{} + std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}.time_since_epoch();
const Instant kNow = kHistoryStart + std::chrono::hours(24 * kHistoryDays) + 10h + 17min;

void must_succeed(const Expected<void, DbError>& r) {
    if (!r) throw std::runtime_error(r.error().to_string());
}

void write_year(const std::filesystem::path& db) {
    auto opened = open_event_log(db, [] { return kNow; });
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

// The program's application over a fake shell, a driver handle without a driver thread,
// and the simulated desktop's clock at the end of the year.
struct ReportsSetting {
    sim::Desktop desktop{{.start = kNow, .zone = "Europe/Berlin"}};
    test::TempDir dir;
    std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>(dir.path());
    std::unique_ptr<Application> app = std::make_unique<Application>(shell);
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::optional<RequestReceiver> requests;

    ReportsSetting() {
        write_year(dir.path() / "events.db");
        auto [tx, rx] = make_channel<DriverCommand>();
        requests.emplace(std::move(rx));
        (void)state->driver.with([&](std::optional<DriverHandle>& slot) {
            slot = DriverHandle{std::move(tx), dir.path(), SharedStatus::initial(config_default())};
        });
        app->manage(state);
    }
};

ReportsSetting& setting() {
    static ReportsSetting s;
    return s;
}

void BM_GetReportsData120Days(benchmark::State& bench) {
    ReportsSetting& s = setting();
    const CommandArgs args("get_reports_data", R"({"days":120})");
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto reply = commands::get_reports_data(*s.app, args);
        if (!reply) {
            bench.SkipWithError(reply.error().c_str());
            break;
        }
        bytes = reply->size();
        benchmark::DoNotOptimize(reply->data());
    }
    bench.counters["reply_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_GetReportsData120Days)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetLocalUsageSummary(benchmark::State& bench) {
    ReportsSetting& s = setting();
    const CommandArgs args("get_local_usage_summary", R"({"days":7})");
    for (auto _ : bench) {
        auto reply = commands::get_local_usage_summary(*s.app, args);
        if (!reply) {
            bench.SkipWithError(reply.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(reply->data());
    }
}
BENCHMARK(BM_GetLocalUsageSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dw
