#include "desktop/setup/prepare_data_dir.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>
#endif

#include "core/files.hpp"

namespace dw {

#ifndef _WIN32
namespace {

const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : nullptr;
}

std::filesystem::path home_dir() {
    if (const char* dir = absolute_env("HOME")) return dir;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path xdg_data_dir(std::string_view name) {
    if (const char* dir = absolute_env("XDG_DATA_HOME")) return std::filesystem::path(dir) / name;
    return home_dir() / ".local" / "share" / name;
}
#endif

Expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir) {
    if (auto made = create_private_dirs(dir); !made) return unexpected("cannot create the data folder: " + made.error());
    auto narrowed = narrow_own_dir(dir);
    (void)remove_stale_temporary_files(dir);
    if (!narrowed) return unexpected("cannot make the data folder private: " + narrowed.error());
    return {};
}

}  // namespace dw
