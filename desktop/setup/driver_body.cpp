#include "desktop/setup/driver_body.hpp"

#include "desktop/driver/run_driver.hpp"

namespace dw {

DriverBody program_driver_body() {
    return [](DriverStart start) { run_driver(std::move(start)); };
}

}  // namespace dw
