#include "desktop/driver/catalog_refresh.hpp"

#include "core/config.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/period_due.hpp"
#include "desktop/driver/stored_device.hpp"
#include "desktop/server/catalog_fetch.hpp"

namespace dw {

namespace {

constexpr std::int64_t kCatalogPeriodAfter = 43199;  // 12 hours

}  // namespace

void catalog_refresh_step(DriverState& s, Instant now) {
    if (!s.api || !period_due(s.last_catalog_fetch_at, now, kCatalogPeriodAfter)) return;
    const auto device = stored_device(s);
    if (!device) return;
    if (auto catalog = fetch_catalog(*s.api, device->base_url)) set_watched_apps(s.config, catalog->apps, s.data_dir);
    s.last_catalog_fetch_at = now;
}

}  // namespace dw
