#include "desktop/server/catalog_fetch.hpp"

#include <array>

#include "core/json_record.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"

namespace dw {

namespace {

using json::JsonError;
using json::Value;
using Err = std::optional<JsonError>;

constexpr std::array<std::string_view, 2> kCatalogFields{"version", "apps"};
constexpr std::array<std::string_view, 4> kAppFields{"name", "bundle_id", "category", "exe_id"};

Expected<CatalogApp, JsonError> read_app(const Value& v) {
    CatalogApp app;
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, "struct CatalogApp", kAppFields,
        [&](std::size_t i, const Value& f) -> Err {
            switch (i) {
                case 0: return json::assign(app.name, json::read_string(f));
                case 1: return json::assign(app.bundle_id, json::read_string(f));
                case 2: return json::assign(app.category, json::read_string(f));
                default: return json::assign(app.exe_id, json::read_optional_string(f));
            }
        },
        seen);
    if (!err) err = json::first_missing(v, kAppFields, seen, 3);
    if (err) return unexpected(std::move(*err));
    return app;
}

}  // namespace

// The embedded document's reader insists on "apps"; the server may leave it out.
Expected<Catalog, JsonError> read_catalog_reply(const Value& v) {
    Catalog out;
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, "struct Catalog", kCatalogFields,
        [&](std::size_t i, const Value& f) -> Err {
            if (i == 0) return json::assign(out.version, json::read_u32(f));
            if (!f.is_array()) return json::invalid_type(f, "a sequence");
            out.apps.clear();
            out.apps.reserve(f.items.size());
            for (const auto& item : f.items) {
                auto app = read_app(item);
                if (!app) return std::move(app).error();
                out.apps.push_back(std::move(*app));
            }
            return std::nullopt;
        },
        seen);
    if (!err) err = json::first_missing(v, kCatalogFields, seen, 1);
    if (err) return unexpected(std::move(*err));
    return out;
}

Expected<Catalog, SyncError> fetch_catalog(HttpClient& client, std::string_view base_url) {
    const auto request = api_request(HttpMethod::Get, base_url, "/v1/watched-apps/catalog");
    auto reply = request_record(client, request, read_catalog_reply);
    if (!reply) return unexpected(std::move(reply).error());
    const bool listed_any = !reply->apps.empty();
    Catalog windows = std::move(*reply).for_platform("windows");
    // A list with nothing for this platform would leave nothing watched.
    if (listed_any && windows.apps.empty()) return load_embedded_catalog();
    return windows;
}

Catalog fetch_catalog_task(std::string base_url, ClientConfig config) {
    auto catalog = sync_catalog_task(std::move(base_url), config);
    if (!catalog) return load_embedded_catalog();
    return std::move(*catalog);
}

Expected<Catalog, SyncError> sync_catalog_task(std::string base_url, ClientConfig config) {
    HttpClient client(config);
    return fetch_catalog(client, base_url);
}

}  // namespace dw
