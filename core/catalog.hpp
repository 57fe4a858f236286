// The watched-apps catalog and the usage-category list: their readers, the embedded
// documents, the reduction of a catalog to one platform and the category lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog_app.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"

namespace dw {

struct Catalog {
    std::uint32_t version = 0;
    std::vector<CatalogApp> apps;  // document order

    // One identifier per entry for the platform ("windows" or "macos"), carried in
    // `bundle_id`; `exe_id` is always absent in the result. Any other platform keeps nothing.
    Catalog for_platform(std::string_view platform) &&;

    bool operator==(const Catalog&) const = default;
};

// An application that is counted in usage but never watched.
struct UsageCategory {
    std::string name;
    std::vector<std::string> ids;  // macOS bundle ids and/or lower-case Windows executable names
    std::string category;
    bool always_active = false;  // active without keyboard or mouse input (calls, video)
    bool operator==(const UsageCategory&) const = default;
};

struct UsageCategoriesFile {
    std::uint32_t version = 0;
    std::vector<UsageCategory> apps;
};

// The one reader for the embedded catalog and for the server's catalog body.
Expected<Catalog, json::JsonError> parse_catalog(std::string_view text);
Expected<UsageCategoriesFile, json::JsonError> parse_usage_categories(std::string_view text);

// The documents compiled into the program.
std::string_view embedded_catalog_json();
std::string_view embedded_usage_categories_json();

// The Windows view of the embedded catalog, parsed on every call; an empty catalog with
// version 0 if it cannot be read.
Catalog load_embedded_catalog();

// The embedded usage-category list, parsed once per process and shared read-only.
const std::vector<UsageCategory>& usage_categories();

// The first usage category listing `id`, ignoring ASCII case.
const UsageCategory* find_usage_category(std::string_view id);

// The category of an application: the catalog entries first (by `bundle_id` or `exe_id`,
// ignoring ASCII case), then the usage-category list, else "Other".
std::string category_for_app(std::span<const CatalogApp> entries, std::string_view id);
// The same lookup in a whole catalog.
std::string find_catalog_app(std::string_view id, const Catalog& catalog);

// {"name","bundle_id","category"} and "exe_id" last only when present.
json::Ordered serialize_catalog_app(const CatalogApp& app);

}  // namespace dw
