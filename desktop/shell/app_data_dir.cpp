#include "desktop/shell/app_data_dir.hpp"

namespace dw {

Expected<std::filesystem::path, std::string> app_data_dir(const AppHandle& shell) {
    auto dir = shell.app_data_dir();
    if (!dir) return unexpected("Failed to get app data dir: " + dir.error());
    return std::move(dir).value();
}

}  // namespace dw
