// The embedded watched-apps catalog as the driver consults it: display names of
// watched applications and whether the watched list still covers the whole catalog.
#pragma once

#include <string>
#include <string_view>

#include "core/config.hpp"

namespace dw {

// The catalog name of the application with exactly this id, else the id itself.
std::string find_catalog_entry(std::string_view app_id);

// True while some application of the catalog is missing from `watched_apps` (exact
// comparison): no window starts and no reminder is sent then. An empty catalog never
// suspends.
bool monitoring_suspended(const Config& config);

}  // namespace dw
