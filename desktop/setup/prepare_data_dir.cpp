#include "desktop/setup/prepare_data_dir.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <vector>
#endif

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <optional>

#include "core/app_settings.hpp"
#include "core/config.hpp"
#include "core/diagnostic_text.hpp"
#include "core/files.hpp"
#include "core/utf8_path.hpp"
#include "core/event_log.hpp"
#include "desktop/driver/heartbeat.hpp"
#include "desktop/driver/grace_persistence.hpp"
#include "desktop/driver/night.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/sync_files.hpp"
#include "desktop/setup/instance_lock.hpp"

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

#ifndef _WIN32
namespace {

// The files the program keeps in its data folder.
constexpr std::array<std::string_view, 14> kKeptFiles = {
    CONFIG_FILE_NAME,      APP_SETTINGS_FILE_NAME, CREDENTIALS_FILE,      GRACE_STATE_FILE_NAME, ALIVE_FILE_NAME,
    NIGHT_STATE_FILE_NAME, OPEN_WINDOW_FILE_NAME,  SYNC_STATE_FILE,       PENDING_SETTINGS_FILE, INSTANCE_LOCK_FILE,
    EVENT_LOG_FILE_NAME,   "events.db-wal",        "events.db-shm",       "events.db-journal",
};

std::string mode_text(mode_t mode) { return fmt::format("mode {:04o}", mode & 07777); }

// What another user could do with `st`, the folder's or a kept file's; none when nothing.
std::optional<std::string> foreign(const struct stat& st) {
    if (st.st_uid != ::geteuid()) return std::string("belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "can be changed by other users (" + mode_text(st.st_mode) + ")";
    return std::nullopt;
}

bool is_event_log_file(std::string_view name) { return name.starts_with(EVENT_LOG_FILE_NAME); }

}  // namespace

Expected<void, std::string> refuse_foreign_data_dir(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return unexpected(fmt::format("cannot read the data folder: {}", std::strerror(errno)));
    if (auto why = foreign(st)) return unexpected(fmt::format("the data folder {} {}", path_to_utf8(dir), *why));
    std::error_code ec;
    const auto real_dir = std::filesystem::canonical(dir, ec);
    for (std::string_view name : kKeptFiles) {
        const auto path = dir / name;
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) {
            if (errno == ENOENT) continue;
            return unexpected(fmt::format("cannot read {} in the data folder: {}", name, std::strerror(errno)));
        }
        if (S_ISLNK(link.st_mode) && is_event_log_file(name)) {
            // SQLite follows the link, and its journals go beside where it leads.
            std::error_code link_ec;
            const auto target = std::filesystem::weakly_canonical(path, link_ec);
            if (ec || link_ec || target.parent_path() != real_dir)
                return unexpected(fmt::format("{} in the data folder is a link that leads out of it", name));
        }
        if (::stat(path.c_str(), &st) != 0) {
            // A dangling link of a JSON file is replaced by the next write.
            if (errno == ENOENT) continue;
            return unexpected(fmt::format("cannot read {} in the data folder: {}", name, std::strerror(errno)));
        }
        if (auto why = foreign(st)) return unexpected(fmt::format("{} in the data folder {}", name, *why));
    }
    return {};
}
#else
Expected<void, std::string> refuse_foreign_data_dir(const std::filesystem::path&) { return {}; }
#endif

Expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir) {
    if (auto made = create_private_dirs(dir); !made) return unexpected("cannot create the data folder: " + made.error());
    if (auto refused = refuse_foreign_data_dir(dir); !refused) return refused;
    if (auto narrowed = narrow_own_dir(dir); !narrowed)
        std::fprintf(stderr, "cannot make the data folder private: %s\n", one_line(narrowed.error()).c_str());
    (void)remove_stale_temporary_files(dir);
    return {};
}

}  // namespace dw
