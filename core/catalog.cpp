#include "core/catalog.hpp"

#include <array>

#include "core/json_record.hpp"
#include "core/unicode.hpp"

namespace dw {

namespace {

using json::JsonError;
using json::Value;
using Err = std::optional<JsonError>;




Expected<CatalogApp, JsonError> read_catalog_app(const Value& v) {
    static constexpr std::array<std::string_view, 4> names{"name", "bundle_id", "category", "exe_id"};
    CatalogApp app;
    std::vector<bool> seen;
    auto err = json::read_fields(v, "struct CatalogApp", names, [&](std::size_t i, const Value& f) -> Err {
        switch (i) {
            case 0: return json::assign(app.name, json::read_string(f));
            case 1: return json::assign(app.bundle_id, json::read_string(f));
            case 2: return json::assign(app.category, json::read_string(f));
            default: return json::assign(app.exe_id, json::read_optional_string(f));
        }
    }, seen);
    if (!err) err = json::first_missing(v, names, seen, 3);
    if (err) return unexpected(std::move(*err));
    return app;
}

Expected<UsageCategory, JsonError> read_usage_category(const Value& v) {
    static constexpr std::array<std::string_view, 4> names{"name", "ids", "category", "always_active"};
    UsageCategory cat;
    std::vector<bool> seen;
    auto err = json::read_fields(v, "struct UsageCategory", names, [&](std::size_t i, const Value& f) -> Err {
        switch (i) {
            case 0: return json::assign(cat.name, json::read_string(f));
            case 1: return json::assign(cat.ids, json::read_string_list(f));
            case 2: return json::assign(cat.category, json::read_string(f));
            default: return json::assign(cat.always_active, json::read_bool(f));
        }
    }, seen);
    if (!err) err = json::first_missing(v, names, seen, 3);
    if (err) return unexpected(std::move(*err));
    return cat;
}

// {"version": u32, "apps": [T...]} with other keys skipped.
template <class T, class ReadItem>
Err read_versioned_list(const Value& v, std::string_view expecting, std::uint32_t& version,
                        std::vector<T>& apps, ReadItem read_item) {
    static constexpr std::array<std::string_view, 2> names{"version", "apps"};
    std::vector<bool> seen;
    auto err = json::read_fields(v, expecting, names, [&](std::size_t i, const Value& f) -> Err {
        if (i == 0) return json::assign(version, json::read_u32(f));
        if (!f.is_array()) return json::invalid_type(f, "a sequence");
        std::vector<T> items;
        items.reserve(f.items.size());
        for (const auto& item : f.items) {
            auto r = read_item(item);
            if (!r) return std::move(r).error();
            items.push_back(std::move(*r));
        }
        apps = std::move(items);
        return std::nullopt;
    }, seen);
    if (!err) err = json::first_missing(v, names, seen, 2);
    return err;
}

}  // namespace

Catalog Catalog::for_platform(std::string_view platform) && {
    Catalog out;
    out.version = version;
    const bool windows = platform == "windows";
    const bool macos = platform == "macos";
    for (auto& app : apps) {
        std::string id;
        if (windows && app.exe_id) id = *app.exe_id;
        else if (macos && !app.bundle_id.empty()) id = app.bundle_id;
        else continue;
        out.apps.push_back(CatalogApp{std::move(app.name), std::move(id), std::move(app.category), std::nullopt});
    }
    apps.clear();
    return out;
}

Expected<Catalog, JsonError> parse_catalog(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(std::move(v).error());
    Catalog c;
    if (auto err = read_versioned_list(*v, "struct Catalog", c.version, c.apps, read_catalog_app))
        return unexpected(std::move(*err));
    return c;
}

Expected<UsageCategoriesFile, JsonError> parse_usage_categories(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(std::move(v).error());
    UsageCategoriesFile f;
    if (auto err = read_versioned_list(*v, "struct UsageCategoriesFile", f.version, f.apps, read_usage_category))
        return unexpected(std::move(*err));
    return f;
}

Catalog load_embedded_catalog() {
    auto c = parse_catalog(embedded_catalog_json());
    if (!c) return Catalog{};
    return std::move(*c).for_platform("windows");
}

const std::vector<UsageCategory>& usage_categories() {
    // A function-local static is initialised once, and concurrent first callers wait for it.
    static const std::vector<UsageCategory> list = [] {
        auto f = parse_usage_categories(embedded_usage_categories_json());
        return f ? std::move(f->apps) : std::vector<UsageCategory>{};
    }();
    return list;
}

const UsageCategory* find_usage_category(std::string_view id) {
    for (const auto& entry : usage_categories())
        for (const auto& listed : entry.ids)
            if (equals_ignore_ascii_case(listed, id)) return &entry;
    return nullptr;
}

std::string category_for_app(std::span<const CatalogApp> entries, std::string_view id) {
    for (const auto& app : entries)
        if (equals_ignore_ascii_case(app.bundle_id, id) || (app.exe_id && equals_ignore_ascii_case(*app.exe_id, id)))
            return app.category;
    if (const auto* usage = find_usage_category(id)) return usage->category;
    return "Other";
}

std::string find_catalog_app(std::string_view id, const Catalog& catalog) {
    return category_for_app(catalog.apps, id);
}

json::Ordered serialize_catalog_app(const CatalogApp& app) {
    json::Ordered j = json::Ordered::object();
    j["name"] = app.name;
    j["bundle_id"] = app.bundle_id;
    j["category"] = app.category;
    if (app.exe_id) j["exe_id"] = *app.exe_id;
    return j;
}

}  // namespace dw
