#include "tests/e2e/support/stepped_driver.hpp"

#include <functional>

namespace dw::test {

namespace {
constexpr auto kEndWait = std::chrono::seconds(30);
}

struct SteppedDriver::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    bool running = false;   // between start-up and the end of the body
    bool alive = false;     // the body has not returned yet
    bool kill = false;
    std::uint64_t requested = 0;  // passes asked for
    std::uint64_t done = 0;       // passes taken
    PassOutcome last = PassOutcome::Continue;
    std::function<void(DriverState&)>* job = nullptr;
    bool job_done = false;
    std::optional<std::string> startup_error;
    std::function<void(DriverState&)> on_start;
};

SteppedDriver::SteppedDriver() : shared_(std::make_shared<Shared>()) {}

SteppedDriver::~SteppedDriver() { kill(); }

DriverBody SteppedDriver::body() {
    return [shared = shared_](DriverInputs start) {
        std::unique_lock lock(shared->mutex);
        // A driver started while the previous one is still ending waits for it.
        shared->changed.wait(lock, [&] { return !shared->alive; });
        shared->alive = true;
        ++shared->starts;
        shared->kill = false;
        shared->startup_error.reset();
        lock.unlock();
        {
            Driver driver(std::move(start));
            auto started = driver.start_up();
            lock.lock();
            if (started && shared->on_start) {
                auto hook = shared->on_start;
                lock.unlock();
                hook(driver.state());
                lock.lock();
            }
            if (!started) {
                shared->startup_error = started.error();
            } else {
                shared->running = true;
                shared->requested = shared->done;
            }
            shared->changed.notify_all();
            while (shared->running) {
                shared->changed.wait(lock, [&] { return shared->kill || shared->requested > shared->done || shared->job; });
                if (shared->kill) break;
                if (shared->job) {
                    auto* job = std::exchange(shared->job, nullptr);
                    lock.unlock();
                    (*job)(driver.state());
                    lock.lock();
                    shared->job_done = true;
                    shared->changed.notify_all();
                    continue;
                }
                lock.unlock();
                const PassOutcome outcome = driver.run_pass();
                lock.lock();
                ++shared->done;
                shared->last = outcome;
                if (outcome == PassOutcome::Stop) shared->running = false;
                shared->changed.notify_all();
            }
            shared->running = false;
            lock.unlock();
        }  // the driver (its log connection, its channels) goes here, on its own thread
        lock.lock();
        shared->alive = false;
        shared->changed.notify_all();
    };
}

void SteppedDriver::on_start(std::function<void(DriverState&)> hook) {
    std::lock_guard lock(shared_->mutex);
    shared_->on_start = std::move(hook);
}

bool SteppedDriver::wait_started(std::chrono::seconds timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->running || shared_->startup_error; }) &&
           shared_->running;
}

std::optional<PassOutcome> SteppedDriver::pass(std::chrono::seconds timeout) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->running) return std::nullopt;
    const std::uint64_t target = ++shared_->requested;
    shared_->changed.notify_all();
    if (!shared_->changed.wait_for(lock, timeout, [&] { return shared_->done >= target; })) return std::nullopt;
    return shared_->last;
}

bool SteppedDriver::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

int SteppedDriver::starts() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->starts;
}

std::optional<std::string> SteppedDriver::startup_error() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->startup_error;
}

void SteppedDriver::kill() {
    std::unique_lock lock(shared_->mutex);
    shared_->kill = true;
    shared_->changed.notify_all();
    shared_->changed.wait_for(lock, kEndWait, [&] { return !shared_->alive; });
}

void SteppedDriver::run_on_driver(std::function<void(DriverState&)>& job) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->running) return;
    shared_->job = &job;
    shared_->job_done = false;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->job_done || !shared_->running; });
}

}  // namespace dw::test
