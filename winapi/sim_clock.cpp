// Virtual and host-driven clocks of the simulated session.
#include "winapi/sim_clock.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dw::sim::detail {
namespace {

Nanos read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

Nanos non_negative(Nanos d) { return std::max(d, Nanos::zero()); }

}  // namespace

SimClock::HostReading SimClock::read_host() {
    return {read(CLOCK_REALTIME), read(CLOCK_BOOTTIME), read(CLOCK_MONOTONIC)};
}

SimClock::SimClock(ClockMode mode, Instant start, Nanos uptime) : mode_(mode) {
    if (mode_ == ClockMode::Host) {
        anchor_ = read_host();
        base_ = {Instant(anchor_.realtime), anchor_.boottime, anchor_.monotonic};
    } else {
        base_ = {start, non_negative(uptime), non_negative(uptime)};
    }
}

Nanos SimClock::scaled(Nanos host_elapsed) const {
    if (rate_ == 1.0) return host_elapsed;
    const long double v = static_cast<long double>(host_elapsed.count()) * rate_;
    const long double limit = static_cast<long double>(std::numeric_limits<Nanos::rep>::max());
    return Nanos(static_cast<Nanos::rep>(std::clamp(v, -limit, limit)));
}

SimClock::Reading SimClock::now() const {
    if (mode_ == ClockMode::Virtual) return base_;
    const HostReading host = read_host();
    return {base_.utc + scaled(host.realtime - anchor_.realtime), base_.total + scaled(host.boottime - anchor_.boottime),
            base_.awake + scaled(host.monotonic - anchor_.monotonic)};
}

void SimClock::reanchor() {
    if (mode_ == ClockMode::Virtual) return;
    const HostReading host = read_host();
    base_ = {base_.utc + scaled(host.realtime - anchor_.realtime), base_.total + scaled(host.boottime - anchor_.boottime),
             base_.awake + scaled(host.monotonic - anchor_.monotonic)};
    anchor_ = host;
}

void SimClock::advance(Nanos d) {
    reanchor();
    d = non_negative(d);
    base_.utc += d;
    base_.total += d;
    base_.awake += d;
}

void SimClock::advance_asleep(Nanos d) {
    reanchor();
    d = non_negative(d);
    base_.utc += d;
    base_.total += d;
}

void SimClock::jump_wall(Nanos d) {
    reanchor();
    base_.utc += d;
}

void SimClock::set_wall(Instant t) {
    reanchor();
    base_.utc = t;
}

void SimClock::restart(Nanos uptime) {
    reanchor();
    base_.total = non_negative(uptime);
    base_.awake = non_negative(uptime);
}

bool SimClock::set_rate(double rate) {
    if (mode_ != ClockMode::Host || !std::isfinite(rate) || rate <= 0) return false;
    reanchor();
    rate_ = rate;
    return true;
}

}  // namespace dw::sim::detail
