#include "desktop/updater/package_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.hpp"

namespace dw {

namespace {

Expected<void, std::string> failure(const char* step) {
    return unexpected(std::string("Cannot replace the program file (") + step + "): " + std::strerror(errno));
}

}  // namespace

Expected<void, std::string> install_package(DownloadedPackage& package) {
    if (package.file().empty()) return unexpected(std::string("Update package was already installed"));
    const std::filesystem::path& executable = package.executable();
    mode_t mode = 0755;
    struct stat old {};
    if (::stat(executable.c_str(), &old) == 0) {
        mode = (old.st_mode & 0777) | S_IRUSR | S_IXUSR;
    } else if (errno != ENOENT) {
        return failure("stat");
    }
    if (::chmod(package.file().c_str(), mode) != 0) return failure("chmod");
    if (::rename(package.file().c_str(), executable.c_str()) != 0) return failure("rename");
    package.keep_file();
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder = executable.parent_path();
    const UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return {};
}

}  // namespace dw
