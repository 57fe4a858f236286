#include "desktop/setup/driver_body.hpp"

#include <cstdio>
#include <thread>

namespace dw {

namespace {

// Start-up, then passes 50 ms apart until one says stop.
void run_driver_loop(DriverStart start) {
    Driver driver(std::move(start));
    if (auto started = driver.start_up(); !started) {
        std::fprintf(stderr, "driver start-up failed: %s\n", started.error().c_str());
        return;
    }
    while (driver.run_pass() == PassOutcome::Continue) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

DriverBody program_driver_body() { return run_driver_loop; }

}  // namespace dw
