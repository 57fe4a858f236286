#include "desktop/driver/device_report.hpp"

#include <fmt/format.h>

#include "core/diagnostic_text.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/sealed_tokens.hpp"
#include "desktop/driver/stored_device.hpp"
#include "desktop/server/upload.hpp"

namespace dw {

void report_device_identity(DriverState& s) {
    if (!s.api) return;
    const auto device = stored_device(s);
    if (!device) return;
    // Once per run: tokens that cannot be unsealed now are not tried again on every pass.
    s.device_reported = true;
    if (!tokens_usable(s, device->unseal_error)) return;
    if (auto reported = report_device_identity(*s.api, *device); !reported)
        fmt::print(stderr, "Failed to report device identity: {}\n", one_line(fmt_sync_error(reported.error())));
}

}  // namespace dw
