#include "desktop/server/base_url.hpp"

#include "core/config.hpp"
#include "core/files.hpp"
#include "desktop/server/credentials.hpp"

namespace dw {

std::string resolve_api_base_url(const std::filesystem::path& data_dir) {
    if (auto creds = load_all_creds(data_dir / CREDENTIALS_FILE)) {
        if (creds->device) return creds->device->base_url;
        if (creds->session) return creds->session->base_url;
    }
    if (auto text = read_file(data_dir / CONFIG_FILE_NAME)) {
        if (auto config = parse_config(*text)) return std::move(config->server_url);
    }
    return DEFAULT_SERVER_URL;
}

}  // namespace dw
