#include "desktop/driver/watched_catalog.hpp"

#include <algorithm>

#include "core/catalog.hpp"

namespace dw {

namespace {

// The embedded document cannot change while the program runs, so its Windows view is
// read once instead of on every publication and clock block.
const Catalog& embedded_windows_catalog() {
    static const Catalog catalog = load_embedded_catalog();
    return catalog;
}

}  // namespace

std::string find_catalog_entry(std::string_view app_id) {
    for (const auto& app : embedded_windows_catalog().apps)
        if (app.bundle_id == app_id) return app.name;
    return std::string(app_id);
}

bool monitoring_suspended(const Config& config) {
    const auto& apps = embedded_windows_catalog().apps;
    return std::any_of(apps.begin(), apps.end(), [&](const CatalogApp& app) { return !is_watched_app(config, app.bundle_id); });
}

}  // namespace dw
