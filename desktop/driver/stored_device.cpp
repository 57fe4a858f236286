#include "desktop/driver/stored_device.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

std::optional<StoredCredentials> stored_device(const DriverState& s) {
    auto creds = load_all_creds(s.data_dir / CREDENTIALS_FILE);
    if (!creds) return std::nullopt;
    return std::move(creds->device);
}

}  // namespace dw
