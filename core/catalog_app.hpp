// One entry of the watched-apps catalog.
#pragma once

#include <optional>
#include <string>

namespace dw {

struct CatalogApp {
    std::string name;
    // macOS bundle id; in a platform view, the one identifier of that platform (on
    // Windows the executable name).
    std::string bundle_id;
    std::string category;
    std::optional<std::string> exe_id;  // lower-case executable name; absent in a platform view
    bool operator==(const CatalogApp&) const = default;
};

}  // namespace dw
