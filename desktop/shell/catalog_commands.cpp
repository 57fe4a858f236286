// get_catalog, get_watched_apps_catalog and sync_catalog_now. The fetch runs on the
// blocking pool with no lock held; the driver slot is held only to read the base URL and,
// for Sync Now, for the hand-off to the driver.
#include <cstdio>
#include <string>

#include "core/catalog.hpp"
#include "core/config.hpp"
#include "core/diagnostic_text.hpp"
#include "core/json_write.hpp"
#include "desktop/server/base_url.hpp"
#include "desktop/server/catalog_fetch.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/catalog_error.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/driver_access.hpp"

namespace dw::commands {

namespace {

Expected<std::string, std::string> base_url_of_driver(Application& app) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    return with_driver(**state, [](DriverHandle& handle) -> Expected<std::string, std::string> {
        return resolve_api_base_url(handle.data_dir);
    });
}

// The server's catalog, or the embedded one on any failure.
Expected<Catalog, std::string> catalog_with_fallback(Application& app) {
    auto base = base_url_of_driver(app);
    if (!base) return unexpected(std::move(base).error());
    auto fetched = app.runtime().run_blocking(
        [config = app.options().api_client, base = *base] { return fetch_catalog_task(base, config); });
    if (!fetched) return unexpected("Task join error: " + fetched.error());
    return std::move(fetched).value();
}

json::Ordered apps_json(const Catalog& catalog) {
    json::Ordered apps = json::Ordered::array();
    for (const auto& a : catalog.apps) apps.push_back(serialize_catalog_app(a));
    return apps;
}

}  // namespace

CommandResult get_catalog(Application& app, const CommandArgs&) {
    auto catalog = catalog_with_fallback(app);
    if (!catalog) return unexpected(std::move(catalog).error());
    json::Ordered j = json::Ordered::object();
    j["version"] = catalog->version;
    j["apps"] = apps_json(*catalog);
    return json::dump_compact(j);
}

CommandResult get_watched_apps_catalog(Application& app, const CommandArgs&) {
    auto catalog = catalog_with_fallback(app);
    if (!catalog) return unexpected(std::move(catalog).error());
    return json::dump_compact(apps_json(*catalog));
}

CommandResult sync_catalog_now(Application& app, const CommandArgs&) {
    auto base = base_url_of_driver(app);
    if (!base) return unexpected(std::move(base).error());
    auto fetched = app.runtime().run_blocking(
        [config = app.options().api_client, base = *base] { return sync_catalog_task(base, config); });
    if (!fetched) return unexpected("Task join error: " + fetched.error());
    if (!*fetched) {
        const SyncError& error = fetched->error();
        std::fprintf(stderr, "Sync Now: catalog fetch from %s failed: %s\n", one_line(*base).c_str(),
                     one_line(fmt_sync_error(error)).c_str());
        return unexpected(catalog_error_text(error, url_host(*base)));
    }

    // The driver may have stopped during the fetch.
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    const auto wait = app.options().driver_reply_wait;
    return with_driver(**state, [&](DriverHandle& handle) -> CommandResult {
        auto count = driver_round_trip(handle, std::move(**fetched), wait);
        if (!count) return unexpected(std::move(count).error());
        json::Ordered j = json::Ordered::object();
        j["ok"] = true;
        j["total_apps"] = *count;
        return json::dump_compact(j);
    });
}

}  // namespace dw::commands
