// The updater: checks the server for a newer release, downloads and verifies its
// package, and installs it in place of the program file. Restarting into the new
// program is the shell's process control (ProcessControl::restart).
//
// Safe to use from several threads at once; every operation blocks on the network or
// the disk, so the shell calls it off its main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/expected.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/package_download.hpp"
#include "desktop/updater/package_install.hpp"
#include "desktop/updater/update_check.hpp"

namespace dw {

struct UpdaterSettings {
    std::string endpoint;    // the application context's update address
    std::string public_key;  // the application context's key: base64 of a minisign public-key file
    UpdateTarget target = current_update_target();
    std::filesystem::path executable;           // the program file, as resolved at start
    std::function<std::string()> api_base_url;  // asked before every check
    ClientConfig check_client = update_check_client_config();
    DownloadLimits download;
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings);

    // None when there is no newer release.
    Expected<std::optional<AvailableUpdate>, std::string> check() const;
    Expected<DownloadedPackage, std::string> download(const AvailableUpdate& update,
                                                      const DownloadProgress& progress) const;
    // One install at a time.
    Expected<void, std::string> install(DownloadedPackage& package);
    Expected<void, std::string> download_and_install(const AvailableUpdate& update, const DownloadProgress& progress);

    const UpdaterSettings& settings() const { return settings_; }

private:
    UpdaterSettings settings_;
    Expected<minisign::PublicKey, std::string> key_;
    std::mutex install_mutex_;
};

}  // namespace dw
