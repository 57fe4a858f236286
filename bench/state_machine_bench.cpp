// Cost of the state-machine step on the driver's hot path: a Tick every clock block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/state_machine.hpp"

namespace {

using namespace std::chrono_literals;

const dw::Instant kNineAtNight = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 21h;

dw::Config bench_config() {
    dw::Config c;
    for (int i = 0; i < 42; ++i) c.watched_apps.push_back("app" + std::to_string(i) + ".exe");
    c.last_month_key = "2026-03";
    // Long enough that a running countdown never runs out during a run.
    c.grace_seconds = 4'000'000'000u;
    return c;
}

void tick_loop(benchmark::State& bench, dw::EnforcementState state) {
    dw::Config config = bench_config();
    dw::FixedClock clock(kNineAtNight, "2026-03");
    dw::Instant now = kNineAtNight;
    for (auto _ : bench) {
        now += 50ms;
        auto events = dw::state_machine_step(state, dw::input::Tick{now}, config, clock);
        benchmark::DoNotOptimize(events);
    }
}

void BM_TickMonitoring(benchmark::State& bench) { tick_loop(bench, dw::state::Monitoring{}); }

void BM_TickGraceRunning(benchmark::State& bench) {
    tick_loop(bench, dw::state::Grace{kNineAtNight, "app7.exe", {}, false, std::nullopt, std::nullopt});
}

// Locked: the away test runs on every tick and never resolves.
void BM_TickGracePaused(benchmark::State& bench) {
    tick_loop(bench, dw::state::Grace{kNineAtNight, "app7.exe", {}, true, dw::PauseReason::ScreenLocked, kNineAtNight});
}

void BM_ForegroundUnwatchedMonitoring(benchmark::State& bench) {
    dw::Config config = bench_config();
    dw::FixedClock clock(kNineAtNight, "2026-03");
    dw::EnforcementState state = dw::state::Monitoring{};
    for (auto _ : bench) {
        auto events = dw::state_machine_step(state, dw::input::Foreground{"firefox.exe"}, config, clock);
        benchmark::DoNotOptimize(events);
    }
}

}  // namespace

BENCHMARK(BM_TickMonitoring);
BENCHMARK(BM_TickGraceRunning);
BENCHMARK(BM_TickGracePaused);
BENCHMARK(BM_ForegroundUnwatchedMonitoring);
