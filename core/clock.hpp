// The clock interface through which core reads time; the driver supplies the platform one.
#pragma once

#include <string>

#include "core/time.hpp"

namespace dw {

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now_utc() const = 0;
    // Local month of now: "YYYY-MM".
    virtual std::string local_month_key() const = 0;
};

// A clock that says what it is told; for tests.
class FixedClock final : public Clock {
public:
    FixedClock(Instant now, std::string month_key) : now_(now), month_key_(std::move(month_key)) {}
    Instant now_utc() const override { return now_; }
    std::string local_month_key() const override { return month_key_; }
    void set(Instant now) { now_ = now; }
    void set_month_key(std::string key) { month_key_ = std::move(key); }

private:
    Instant now_;
    std::string month_key_;
};

}  // namespace dw
