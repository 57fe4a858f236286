#include "desktop/driver/run_driver.hpp"

#include <fmt/format.h>

#include <exception>
#include <thread>

#include "core/diagnostic_text.hpp"

namespace dw {

namespace {

void print_failure(const char* what) noexcept {
    try {
        fmt::print(stderr, "driver: stopped by an unexpected error: {}\n", one_line(what));
    } catch (...) {
    }
}

}  // namespace

void run_driver(DriverInputs start) noexcept {
    run_driver(std::move(start), [](Nanos d) { std::this_thread::sleep_for(d); });
}

void run_driver(DriverInputs start, const PassSleeper& sleep) noexcept {
    // An exception must not end the process from a background thread.
    try {
        Driver driver(std::move(start));
        if (auto started = driver.start_up(); !started) {
            fmt::print(stderr, "{}\n", one_line(started.error()));
            return;
        }
        while (driver.run_pass() == PassOutcome::Continue) sleep(DRIVER_PASS_SLEEP);
    } catch (const std::exception& e) {
        print_failure(e.what());
    } catch (...) {
        print_failure("unknown exception");
    }
}

}  // namespace dw
