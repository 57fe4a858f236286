#include "gtk/data_folder.hpp"

#include <glib.h>

#include <cstdlib>

namespace dw::gtk {
namespace {

const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : nullptr;
}

std::filesystem::path home() {
    if (const char* dir = absolute_env("HOME")) return dir;
    return g_get_home_dir();
}

}  // namespace

std::filesystem::path default_data_dir(std::string_view identifier) {
    if (const char* dir = absolute_env("XDG_DATA_HOME")) return std::filesystem::path(dir) / identifier;
    return home() / ".local" / "share" / identifier;
}

std::filesystem::path runtime_dir(std::string_view identifier, const std::filesystem::path& fallback) {
    if (const char* dir = absolute_env("XDG_RUNTIME_DIR")) return std::filesystem::path(dir) / identifier;
    return fallback;
}

}  // namespace dw::gtk
