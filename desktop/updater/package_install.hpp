// Installing a downloaded package: it takes the place of the executable it was downloaded
// for. The package is already flushed to the disk beside it; it is given the old file's
// permissions (and made executable) and renamed over it, so that the program file is at
// every moment the old one or the new one whole. The running process keeps running the
// old one until it restarts.
#pragma once

#include "core/expected.hpp"
#include "desktop/updater/package_download.hpp"

namespace dw {

// On success the package is spent (its file is the program now); on failure the old file
// is untouched and the package stays as it was, for another try.
Expected<void, std::string> install_package(DownloadedPackage& package);

}  // namespace dw
