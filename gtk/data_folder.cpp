#include "gtk/data_folder.hpp"

#include <cstdlib>

#include "desktop/setup/prepare_data_dir.hpp"

namespace dw::gtk {
namespace {

const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : nullptr;
}

}  // namespace

std::filesystem::path default_data_dir(std::string_view identifier) { return xdg_data_dir(identifier); }

std::filesystem::path runtime_dir(std::string_view identifier, const std::filesystem::path& fallback) {
    if (const char* dir = absolute_env("XDG_RUNTIME_DIR")) return std::filesystem::path(dir) / identifier;
    return fallback;
}

}  // namespace dw::gtk
