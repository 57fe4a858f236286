// The reports window's one call: get_reports_data for 120 days over a year of history
// (50 applications every hour, a year of night events), the whole command body from
// its arguments to the reply's text, on the program's application and driver handle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/heavy_year.hpp"
#include "core/catalog.hpp"
#include "core/config.hpp"
#include "core/event_log.hpp"
#include "core/usage.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/local_usage_summary.hpp"
#include "tests/support/fake_shell.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/simulator.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

const Instant kHistoryStart = Instant{} + std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}.time_since_epoch();
const Instant kNow = kHistoryStart + std::chrono::hours(24 * bench::kHistoryDays) + 10h + 17min;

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
        bench::write_heavy_year(dir.path() / "events.db", kNow);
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
