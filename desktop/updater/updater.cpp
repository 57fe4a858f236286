#include "desktop/updater/updater.hpp"

#include <utility>

namespace dw {

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), key_(minisign::read_public_key_setting(settings_.public_key)) {}

Expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
    if (!key_) return unexpected(key_.error());
    UpdateCheck check{settings_.endpoint, settings_.api_base_url ? settings_.api_base_url() : std::string(),
                      settings_.target, settings_.check_client};
    return check_for_update(check, *key_);
}

Expected<DownloadedPackage, std::string> Updater::download(const AvailableUpdate& update,
                                                           const DownloadProgress& progress) const {
    if (!key_) return unexpected(key_.error());
    return download_package(update, *key_, settings_.executable, settings_.download, progress);
}

Expected<void, std::string> Updater::install(DownloadedPackage& package) {
    std::lock_guard lock(install_mutex_);
    return install_package(package);
}

Expected<void, std::string> Updater::download_and_install(const AvailableUpdate& update,
                                                          const DownloadProgress& progress) {
    auto package = download(update, progress);
    if (!package) return unexpected(std::move(package).error());
    return install(*package);
}

}  // namespace dw
