// Watched-apps catalog: GET /v1/watched-apps/catalog, and the control operations that
// replace the fixture (PUT /catalog with the raw body) or restore it (DELETE /catalog).
#include "core/catalog.hpp"
#include "testpeer/catalog_control.hpp"
#include "testpeer/routes.hpp"

namespace dw::testpeer {

namespace {

constexpr const char* kCatalogSchema = R"sql(
CREATE TABLE IF NOT EXISTS catalog_fixture (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    body TEXT NOT NULL
);
)sql";

}  // namespace

Expected<void, std::string> set_catalog_body(Store& store, const std::string& body) {
    return store.with_db([&](Database& db) {
        db.prepare("INSERT INTO catalog_fixture (id, body) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET body = excluded.body")
            .bind(1, body)
            .run();
    });
}

Expected<void, std::string> reset_catalog(Store& store) {
    return store.with_db([](Database& db) { db.exec("DELETE FROM catalog_fixture"); });
}

Expected<std::string, std::string> catalog_body(Store& store) {
    return store.with_db([](Database& db) {
        auto st = db.prepare("SELECT body FROM catalog_fixture WHERE id = 1");
        return st.step() ? st.text(0) : std::string(embedded_catalog_json());
    });
}

void register_catalog_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    // Cannot fail on a working database; if it did, the routes would answer 500.
    (void)store.ensure_schema(kCatalogSchema);

    ctx.api.add("GET", "/v1/watched-apps/catalog", [&store](const RouteRequest&, httplib::Response& res) {
        auto body = catalog_body(store);
        if (!store_ok(body, res)) return;
        res.status = 200;
        res.set_content(*body, "application/json");
    });

    ctx.control.add("PUT", "/catalog", [&store](const RouteRequest& req, httplib::Response& res) {
        if (!store_ok(set_catalog_body(store, req.body()), res)) return;
        res.status = 204;
    });
    ctx.control.add("DELETE", "/catalog", [&store](const RouteRequest&, httplib::Response& res) {
        if (!store_ok(reset_catalog(store), res)) return;
        res.status = 204;
    });
}

}  // namespace dw::testpeer
