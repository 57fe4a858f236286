#include "desktop/setup/start_config.hpp"

#include <cstdio>

#include "core/catalog.hpp"
#include "core/files.hpp"
#include "desktop/server/credentials.hpp"

namespace dw {

Expected<Config, std::string> load_start_config(const std::filesystem::path& dir) {
    auto text = read_file(dir / CONFIG_FILE_NAME);
    if (!text) {
        if (text.error().not_found) return config_default();
        return unexpected(text.error().message);
    }
    auto config = parse_config(*text);
    if (!config) return unexpected(config.error().to_string());
    return std::move(*config);
}

void adopt_catalog_watched_apps(Config& config, const std::filesystem::path& dir) {
    const Catalog catalog = load_embedded_catalog();
    set_watched_apps(config, catalog.apps, dir);
}

void reset_local_server_url(Config& config, const std::filesystem::path& dir) {
    if (!is_localhost_url(config.server_url)) return;
    config.server_url = DEFAULT_SERVER_URL;
    (void)save_config(config, dir);
}

void clear_local_credentials(const std::filesystem::path& dir) {
    const auto path = dir / CREDENTIALS_FILE;
    const auto all = load_all_creds(path);
    if (!all) return;
    const bool local_device = all->device && is_localhost_url(all->device->base_url);
    const bool local_session = all->session && is_localhost_url(all->session->base_url);
    if (!local_device && !local_session) return;
    std::fputs("release build: stored credentials point at a dev server_url -- clearing credentials\n", stderr);
    (void)delete_credentials(path);
}

}  // namespace dw
