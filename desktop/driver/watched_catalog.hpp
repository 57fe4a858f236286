// The embedded watched-apps catalog as the driver consults it: display names of
// watched applications and whether the watched list still covers the whole catalog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"

namespace dw {

// The catalog name of the application with exactly this id, else the id itself.
std::string find_catalog_entry(std::string_view app_id);
// The same without a copy: a view of the catalog's name, or of `app_id`.
std::string_view catalog_name(std::string_view app_id);

// True while some application of the catalog is missing from `watched_apps` (exact
// comparison): no window starts and no reminder is sent then. An empty catalog never
// suspends.
bool monitoring_suspended(const Config& config);

// monitoring_suspended for one driver, worked out again only when `watched_apps` is no
// longer the list it was worked out for (the list is compared, which is far cheaper
// than looking every catalog id up in it).
class CatalogGate {
public:
    bool monitoring_suspended(const Config& config);

private:
    std::vector<std::string> watched_;
    bool suspended_ = false;
    bool known_ = false;
};

}  // namespace dw
