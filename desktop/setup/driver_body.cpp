#include "desktop/setup/driver_body.hpp"

#include "desktop/driver/run_driver.hpp"

namespace dw {

DriverBody program_driver_body() {
    return [](DriverInputs start) { run_driver(std::move(start)); };
}

}  // namespace dw
