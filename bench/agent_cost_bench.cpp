// What the agent costs while it watches, measured on real passes at their real pace:
//
// - the driver thread's CPU time per hour inside the downtime window with nothing watched
//   in front, and with a grace countdown running, from a few seconds of passes 50 ms
//   apart, extrapolated to an hour (and as a share of one core);
// - the headless agent process (tools/agent) linked to a local peer: its resident memory
//   and the CPU time of all its threads per hour.
//
// Targets: under 0.05 % of one core and under 20 MB resident. Figures from a build with
// sanitizers are far above what a release build costs; the label says which build ran.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/driver/driver.hpp"
#include "desktop/server/credentials.hpp"
#include "testpeer/peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/watching_config.hpp"
#include "winapi/simulator.hpp"

extern char** environ;

// Every allocation of this program is counted, so that a benchmark can say how many its
// loop made.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Out of line, so that the compiler never pairs an inlined malloc with a free.
[[gnu::noinline]] void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr auto kPace = 50ms;
constexpr auto kWarmUp = 1s;   // the window opens, a countdown starts, first files are written
constexpr auto kMeasured = 5s;
constexpr auto kAgentSettle = 3s;
constexpr auto kAgentMeasured = 10s;

#ifdef NDEBUG
constexpr const char* kBuild = "optimised build";
#else
constexpr const char* kBuild = "debug build (figures inflated)";
#endif

Seconds thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return Seconds(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
}

class QuietApp final : public dw::AppHandle {
public:
    explicit QuietApp(std::filesystem::path dir) : dir_(std::move(dir)) {}
    dw::Expected<std::filesystem::path, std::string> app_data_dir() const override { return dir_; }
    dw::Expected<void, std::string> show_notification(std::string_view, std::string_view) override { return {}; }
    dw::Expected<void, std::string> emit_to_all_pages(std::string_view, std::string_view) override { return {}; }
    dw::TrayIcon* tray_by_id(std::string_view) override { return &tray_; }

private:
    struct Tray final : dw::TrayIcon {
        dw::Expected<void, std::string> set_title(std::string_view) override { return {}; }
    };
    std::filesystem::path dir_;
    Tray tray_;
};

struct PacedRun {
    Seconds cpu{0};
    Seconds wall{0};
    int passes = 0;
};

PacedRun run_passes(dw::Driver& driver, std::chrono::steady_clock::duration length) {
    PacedRun run;
    const auto cpu0 = thread_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < length) {
        driver.run_pass();
        ++run.passes;
        std::this_thread::sleep_for(kPace);
    }
    run.cpu = thread_cpu() - cpu0;
    run.wall = std::chrono::steady_clock::now() - t0;
    return run;
}

void report(benchmark::State& bench, Seconds cpu, Seconds wall) {
    const double share = cpu.count() / wall.count();
    bench.counters["cpu_s_per_hour"] = share * 3600.0;
    bench.counters["core_pct"] = share * 100.0;
}

// A data folder linked to an account on a local peer, as a paired computer has it (the
// driver only runs when linked, and its periodic passes talk to the peer).
struct LinkedFolder {
    LinkedFolder() {
        ::setenv("DUSKWATCH_DPAPI_DIR", (dir.path() / "key").c_str(), 1);
        auto started = dw::testpeer::Peer::start();
        if (!started) {
            error = started.error();
            return;
        }
        peer = std::move(*started);
        auto account = peer->create_linked_account();
        if (!account) {
            error = account.error();
            return;
        }
        const std::string url = peer->base_url();
        dw::StoredAllCreds creds{
            dw::SessionCreds{account->session.session_jwt, account->session.refresh_token, url, {}, false, 0, {}},
            dw::StoredCredentials{account->device.device_id, account->device.device_token, url}};
        if (!dw::save_all_creds(data / dw::CREDENTIALS_FILE, creds)) error = "cannot write credentials.json";
    }
    dw::test::TempDir dir;
    std::filesystem::path data = dir.path() / "data";
    std::unique_ptr<dw::testpeer::Peer> peer;
    std::string error;
};

// A linked driver, started, with the sending end of its monitor channel; with
// `editor_in_front`, the editor is in front when the driver starts, so the window's start
// begins its countdown.
struct BenchDriver {
    explicit BenchDriver(bool editor_in_front) {
        if (!folder.error.empty()) {
            error = folder.error;
            return;
        }
        auto [tx, rx] = dw::make_monitor_channel();
        auto [request_tx, request_rx] = dw::make_channel<dw::DriverCommand>();
        monitor_tx = std::move(tx);
        requests = std::move(request_tx);
        dw::Config config = dw::test::watching_config();
        auto status = dw::SharedStatus::initial(config);
        driver.emplace(dw::DriverInputs{std::move(rx), std::move(request_rx), std::make_shared<QuietApp>(folder.data),
                                       std::move(config), folder.data, status,
                                       editor_in_front ? std::optional<std::string>("code.exe") : std::nullopt,
                                       std::make_shared<dw::AppState>(), dw::IdleSource{}});
        if (auto started = driver->start_up(); !started) error = started.error();
    }
    LinkedFolder folder;
    dw::MonitorSender monitor_tx;
    dw::RequestSender requests;
    std::optional<dw::Driver> driver;
    std::string error;
};

const dw::Instant kTonight = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 22h + 10min;  // 23:10 in Berlin

// The driver alone, on this thread, at 23:10 in Berlin on the simulated desktop's host
// clock; with `grace`, a watched editor is in front.
void driver_cost(benchmark::State& bench, bool grace) {
    for (auto _ : bench) {
        dw::sim::Desktop desktop({.clock = dw::sim::ClockMode::Host, .zone = "Europe/Berlin"});
        desktop.set_wall(kTonight);
        BenchDriver d(grace);
        if (!d.error.empty()) {
            bench.SkipWithError(d.error.c_str());
            return;
        }
        run_passes(*d.driver, kWarmUp);
        const PacedRun run = run_passes(*d.driver, kMeasured);
        report(bench, run.cpu, run.wall);
        bench.counters["passes"] = run.passes;
        const bool counting = std::holds_alternative<dw::state::Grace>(d.driver->state().enforcement);
        std::string label = kBuild;
        if (grace && !counting) label += "; no countdown ran";
        bench.SetLabel(label);
    }
}

// What the 50 ms pace costs by itself on this machine: the same loop without passes.
// The driver's figures above this floor are its own work.
void BM_PaceFloor(benchmark::State& bench) {
    for (auto _ : bench) {
        const auto cpu0 = thread_cpu();
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < kMeasured) std::this_thread::sleep_for(kPace);
        report(bench, thread_cpu() - cpu0, std::chrono::steady_clock::now() - t0);
        bench.SetLabel(kBuild);
    }
}

// The clock calls a pass makes into the simulated desktop, alone at the same pace and on
// the same host clock: per pass the UTC clock once or twice and the interrupt clock once,
// per clock block (every other pass) the system's local time once. On this host they go
// through the stand-in for Windows, whose cost a Windows build does not have; the
// driver's own work is what lies above this figure.
void BM_PaceFloorWithClockCalls(benchmark::State& bench) {
    for (auto _ : bench) {
        dw::sim::Desktop desktop({.clock = dw::sim::ClockMode::Host, .zone = "Europe/Berlin"});
        desktop.set_wall(kTonight);
        const dw::PlatformClock clock;
        const auto cpu0 = thread_cpu();
        const auto t0 = std::chrono::steady_clock::now();
        for (int pass = 0; std::chrono::steady_clock::now() - t0 < kMeasured; ++pass) {
            benchmark::DoNotOptimize(clock.now_utc());
            benchmark::DoNotOptimize(clock.monotonic_now());
            if (pass % 2 == 0) {
                benchmark::DoNotOptimize(clock.local_now());
                benchmark::DoNotOptimize(clock.now_utc());
            }
            std::this_thread::sleep_for(kPace);
        }
        report(bench, thread_cpu() - cpu0, std::chrono::steady_clock::now() - t0);
        bench.SetLabel(kBuild);
    }
}

// One pass 50 ms of virtual time after the previous one. Kept out of line so that an
// instruction count can be taken of the measured passes alone:
//   valgrind --tool=callgrind --toggle-collect='*measured_pass*' dw_bench --benchmark_filter=DriverPass
[[gnu::noinline]] void measured_pass(dw::sim::Desktop& desktop, dw::Driver& driver) {
    desktop.advance(kPace);
    driver.run_pass();
}

// One pass under the virtual clock, 50 ms after the previous one, without the sleep.
void driver_pass(benchmark::State& bench, bool grace) {
    dw::sim::Desktop desktop({.start = kTonight, .zone = "Europe/Berlin"});
    BenchDriver d(grace);
    if (!d.error.empty()) {
        bench.SkipWithError(d.error.c_str());
        return;
    }
    for (int i = 0; i < 20; ++i) {
        desktop.advance(kPace);
        d.driver->run_pass();
    }
    const std::uint64_t allocations = g_allocations.load();
    for (auto _ : bench) measured_pass(desktop, *d.driver);
    bench.counters["allocs_per_pass"] =
        benchmark::Counter(double(g_allocations.load() - allocations), benchmark::Counter::kAvgIterations);
}

void BM_DriverPassIdle(benchmark::State& bench) { driver_pass(bench, false); }
void BM_DriverPassGrace(benchmark::State& bench) { driver_pass(bench, true); }

void BM_DriverIdleMonitoring(benchmark::State& bench) { driver_cost(bench, false); }
void BM_DriverGraceCountdown(benchmark::State& bench) { driver_cost(bench, true); }

// /proc figures of a child process.
std::optional<double> status_kib(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(key.size() + 1));
        double kib = 0;
        if (fields >> kib) return kib;
    }
    return std::nullopt;
}

// Time on the CPU of every thread of the process (schedstat's first field, nanoseconds).
Seconds process_cpu(pid_t pid) {
    Seconds total{0};
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) total += Seconds(ns * 1e-9);
    }
    return total;
}

void BM_HeadlessAgent(benchmark::State& bench) {
    for (auto _ : bench) {
        LinkedFolder folder;
        if (!folder.error.empty()) {
            bench.SkipWithError(folder.error.c_str());
            return;
        }
        const auto& data = folder.data;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{DW_AGENT_EXECUTABLE, "--data-dir", data.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, DW_AGENT_EXECUTABLE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            bench.SkipWithError("cannot start duskwatch-agent");
            return;
        }

        std::this_thread::sleep_for(kAgentSettle);
        const Seconds cpu0 = process_cpu(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kAgentMeasured);
        const Seconds cpu = process_cpu(pid) - cpu0;
        const Seconds wall = std::chrono::steady_clock::now() - t0;
        const auto rss = status_kib(pid, "VmRSS");
        const auto peak = status_kib(pid, "VmHWM");
        const bool driver_started = std::filesystem::exists(data / "events.db");
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);

        report(bench, cpu, wall);
        if (rss) bench.counters["rss_MB"] = *rss / 1024.0;
        if (peak) bench.counters["peak_rss_MB"] = *peak / 1024.0;
        std::string label = kBuild;
        if (!driver_started) label += "; the driver did not start";
        bench.SetLabel(label);
    }
}

}  // namespace

BENCHMARK(BM_DriverPassIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DriverPassGrace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaceFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PaceFloorWithClockCalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DriverIdleMonitoring)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DriverGraceCountdown)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HeadlessAgent)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
