// Cost of what the driver does on every clock block and pass besides the state machine:
// the night test of the moment, the status publication and the countdown file's text.
#include <benchmark/benchmark.h>

#include <chrono>

#include "desktop/driver/grace_persistence.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/driver/status.hpp"
#include "tests/support/watching_config.hpp"
#include "windows/time_zone.hpp"

namespace {

using namespace std::chrono_literals;

const dw::Instant T0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 22h + 10min;
const dw::DailyWindow kWindow{{21, 0}, {6, 0}};

void BM_WindowContainsAndNightDate(benchmark::State& bench) {
    const auto* zone = dw::find_time_zone("Europe/Berlin");
    dw::Instant now = T0;
    for (auto _ : bench) {
        now += 50ms;
        dw::ZonedMoment moment{zone, now};
        benchmark::DoNotOptimize(dw::window_contains(moment, kWindow));
        benchmark::DoNotOptimize(dw::night_date(moment, kWindow));
    }
}

// One publication's work without the shell: snapshot, its JSON, the settings view and
// the tray title, for a running countdown.
void BM_StatusSnapshotRunningGrace(benchmark::State& bench) {
    const auto* zone = dw::find_time_zone("Europe/Berlin");
    const dw::Config config = dw::test::watching_config();
    const dw::EnforcementState grace = dw::state::Grace{T0, "idea64.exe", {}, false, std::nullopt, std::nullopt};
    dw::Instant now = T0;
    for (auto _ : bench) {
        now += 100ms;
        auto snapshot = dw::build_status_snapshot(grace, config, 12, std::nullopt, zone, now);
        benchmark::DoNotOptimize(dw::serialize_status_snapshot(snapshot));
        benchmark::DoNotOptimize(dw::build_settings_view(config));
        benchmark::DoNotOptimize(dw::tray_title(snapshot, now));
    }
}

void BM_GraceFileText(benchmark::State& bench) {
    const dw::state::Grace grace{T0, "idea64.exe", {}, false, std::nullopt, std::nullopt};
    const dw::LocalDate night{date::year{2026}, date::month{3}, date::day{14}};
    for (auto _ : bench) benchmark::DoNotOptimize(dw::serialize_grace_file(grace, night));
}

}  // namespace

BENCHMARK(BM_WindowContainsAndNightDate);
BENCHMARK(BM_StatusSnapshotRunningGrace);
BENCHMARK(BM_GraceFileText);
