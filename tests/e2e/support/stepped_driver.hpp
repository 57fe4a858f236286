// The driver thread's body in the end-to-end tests: the real driver on its own thread,
// started by the shell's set-up, taking one pass each time the test asks for one, so the
// virtual clock moves only between passes.
#pragma once

#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/setup/driver_body.hpp"

namespace dw::test {

class SteppedDriver {
public:
    SteppedDriver();
    ~SteppedDriver();
    SteppedDriver(const SteppedDriver&) = delete;
    SteppedDriver& operator=(const SteppedDriver&) = delete;

    // The body to hand to DriverSetup; every driver started with it answers to this object.
    DriverBody body();

    // Waits until a driver has finished its start-up (true) or the wait timed out.
    bool wait_started(std::chrono::seconds timeout = std::chrono::seconds(30));
    // One pass on the driver thread; none when no driver runs or the pass did not end in
    // time. A pass that says stop ends the driver thread.
    std::optional<PassOutcome> pass(std::chrono::seconds timeout = std::chrono::seconds(60));
    // Whether a driver is between its start-up and its end.
    bool running() const;
    // How many drivers have been started with this body so far.
    int starts() const;
    // The start-up error of the latest driver, if it had one.
    std::optional<std::string> startup_error() const;

    // Ends the running driver between two passes, as when the process is killed, and
    // waits until its thread has let go of everything.
    void kill();

    // Runs on the driver thread right after each start-up, before the first pass.
    void on_start(std::function<void(DriverState&)> hook);

    // Runs `f(DriverState&)` on the driver thread between passes.
    template <class F>
    void inspect(F&& f) {
        std::function<void(DriverState&)> job = std::forward<F>(f);
        run_on_driver(job);
    }

private:
    struct Shared;
    void run_on_driver(std::function<void(DriverState&)>& job);
    std::shared_ptr<Shared> shared_;
};

}  // namespace dw::test
