// One pass of the driver loop inside a running window, 50 ms of virtual time apart: the
// clock block (every other pass), the window step with its tick, the heartbeat every
// 30 s and the publication, over the simulated desktop.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/catalog.hpp"
#include "desktop/driver/driver.hpp"
#include "winapi/simulator.hpp"

namespace {

using namespace std::chrono_literals;

class QuietShell final : public dw::AppHandle {
public:
    explicit QuietShell(std::filesystem::path dir) : dir_(std::move(dir)) {}
    dw::Expected<std::filesystem::path, std::string> app_data_dir() const override { return dir_; }
    dw::Expected<void, std::string> show_notification(std::string_view, std::string_view) override { return {}; }
    dw::Expected<void, std::string> emit_to_all_pages(std::string_view, std::string_view) override { return {}; }
    dw::TrayIcon* tray_by_id(std::string_view) override { return nullptr; }

private:
    std::filesystem::path dir_;
};

void BM_DriverPassInsideTheWindow(benchmark::State& bench) {
    std::string folder = (std::filesystem::temp_directory_path() / "dw-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        bench.SkipWithError("no temporary folder");
        return;
    }
    {
        // 23:00 in Berlin on a winter night.
        dw::sim::Desktop desktop({.start = dw::Instant(std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 22h),
                                  .zone = "Europe/Berlin"});
        dw::Config config;
        for (const auto& app : dw::load_embedded_catalog().apps) config.watched_apps.push_back(app.bundle_id);
        auto [monitor_tx, monitor_rx] = dw::make_monitor_channel();
        auto [request_tx, request_rx] = dw::make_channel<dw::DriverCommand>();
        dw::DriverInputs start{std::move(monitor_rx), std::move(request_rx), std::make_shared<QuietShell>(folder),
                              config, folder, dw::SharedStatus::initial(config), std::nullopt,
                              std::make_shared<dw::AppState>(), dw::IdleSource{}};
        dw::Driver driver(std::move(start));
        if (!driver.start_up()) {
            bench.SkipWithError("driver did not start");
        } else {
            for (auto _ : bench) {
                desktop.advance(50ms);
                benchmark::DoNotOptimize(driver.run_pass());
            }
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DriverPassInsideTheWindow);

}  // namespace
