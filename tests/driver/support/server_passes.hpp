// A linked driver whose server steps a test calls one by one: the device report, the
// catalog refresh and the profile pass.
#pragma once

#include <memory>
#include <string>

#include "core/files.hpp"
#include "desktop/driver/driver.hpp"
#include "tests/driver/support/linked_driver_fixture.hpp"

namespace dw::test {

class ServerPasses : public LinkedDriverTest {
protected:
    std::string creds_bytes() const { return read_file(creds_path()).value_or(std::string()); }
    Instant now() const { return driver_->state().clock.now_utc(); }

    DriverState& start() {
        driver_ = linked_driver();
        return driver_->state();
    }
    std::unique_ptr<Driver> driver_;
};

}  // namespace dw::test
