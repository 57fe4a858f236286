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

std::string_view catalog_name(std::string_view app_id) {
    for (const auto& app : embedded_windows_catalog().apps)
        if (app.bundle_id == app_id) return app.name;
    return app_id;
}

std::string find_catalog_entry(std::string_view app_id) { return std::string(catalog_name(app_id)); }

bool monitoring_suspended(const Config& config) {
    const auto& apps = embedded_windows_catalog().apps;
    return std::any_of(apps.begin(), apps.end(), [&](const CatalogApp& app) { return !is_watched_app(config, app.bundle_id); });
}

bool CatalogGate::monitoring_suspended(const Config& config) {
    if (!known_ || config.watched_apps != watched_) {
        suspended_ = dw::monitoring_suspended(config);
        watched_ = config.watched_apps;
        known_ = true;
    }
    return suspended_;
}

}  // namespace dw
