// The simulated session's clocks: UTC wall time, total time since boot (sleep included)
// and awake time since boot. Virtual mode moves only when told; host mode follows the
// host's CLOCK_REALTIME, CLOCK_BOOTTIME and CLOCK_MONOTONIC, shifted by the same calls and
// sped up by a rate. Not thread-safe: the session's mutex guards it.
#pragma once

#include "core/time.hpp"
#include "winapi/simulator.hpp"

namespace dw::sim::detail {

class SimClock {
public:
    struct Reading {
        Instant utc;
        Nanos total{0};
        Nanos awake{0};
    };

    SimClock(ClockMode mode, Instant start, Nanos uptime);

    ClockMode mode() const { return mode_; }
    double rate() const { return rate_; }
    Reading now() const;
    // The wall time of the last change and the host's wall time then (host mode; the
    // virtual clock keeps the epoch there).
    Instant base_utc() const { return base_.utc; }
    Instant host_anchor() const { return Instant(anchor_.realtime); }

    // Negative durations are taken as zero, except for the wall clock's own jump.
    void advance(Nanos d);
    void advance_asleep(Nanos d);
    void jump_wall(Nanos d);
    void set_wall(Instant t);
    // The interrupt clocks start again at `uptime`.
    void restart(Nanos uptime);
    // Host mode only; the rate must be positive and finite.
    bool set_rate(double rate);

private:
    struct HostReading {
        Nanos realtime{0};
        Nanos boottime{0};
        Nanos monotonic{0};
    };
    static HostReading read_host();
    Nanos scaled(Nanos host_elapsed) const;
    // Makes the current reading the base, so that later changes start from now.
    void reanchor();

    ClockMode mode_;
    double rate_ = 1.0;
    Reading base_;
    HostReading anchor_;
};

}  // namespace dw::sim::detail
