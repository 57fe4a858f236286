// Which server a call without credentials in hand goes to.
#pragma once

#include <filesystem>
#include <string>

namespace dw {

// The device part's base URL, else the session part's, else the server_url of
// config.json, else the default configuration's. Never fails.
std::string resolve_api_base_url(const std::filesystem::path& data_dir);

}  // namespace dw
