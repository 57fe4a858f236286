// The names of temporary files, and the POSIX form of the file operations;
// files_win32.cpp is their Windows form.
#include "core/files.hpp"

#include <charconv>

namespace dw {

namespace {

constexpr std::string_view kTempMark = ".tmp.";

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::uint64_t> temporary_file_owner(std::string_view name) {
    const auto mark = name.rfind(kTempMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view rest = name.substr(mark + kTempMark.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view pid_text = rest.substr(0, dot);
    if (!all_digits(pid_text) || !all_digits(rest.substr(dot + 1))) return std::nullopt;
    std::uint64_t pid = 0;
    const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid == 0) return std::nullopt;
    return pid;
}

bool is_temporary_file_name(std::string_view file_name) { return temporary_file_owner(file_name).has_value(); }

Expected<std::filesystem::path, std::string> keep_unreadable_aside(const std::filesystem::path& path) {
    for (int n = 1; n < 1000; ++n) {
        auto aside = path;
        aside += ".unreadable-" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found) continue;
        std::filesystem::rename(path, aside, ec);
        if (ec) return unexpected(ec.message());
        return aside;
    }
    return unexpected(std::string("no free name"));
}

}  // namespace dw

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <time.h>

#include "core/unique_fd.hpp"

namespace dw {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool process_runs(std::uint64_t pid) {
    // An id beyond pid_t's range names no process here.
    if (pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::int64_t timespec_ns(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// When the process `pid` started, on the wall clock in nanoseconds; none where the system
// does not say (no /proc). Its start is counted in clock ticks since boot.
std::optional<std::int64_t> process_start_ns(std::uint64_t pid) {
    const auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    // The name in parentheses may hold anything; the fields follow its last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    // Field 22 (starttime) is the 20th after the name.
    for (int field = 0; field < 19; ++field) {
        const auto space = rest.find(' ', 1);
        if (space == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(space);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::uint64_t ticks = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    const long hz = ::sysconf(_SC_CLK_TCK);
    timespec wall{}, boot{};
    if (hz <= 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return std::nullopt;
    const std::int64_t booted_at = timespec_ns(wall) - timespec_ns(boot);
    return booted_at + static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(hz)) * 1'000'000'000 +
           static_cast<std::int64_t>(ticks % static_cast<std::uint64_t>(hz)) * (1'000'000'000 / hz);
}

// A temporary file whose writer still runs. After a reboot ids repeat: a process with the
// file's id that started after the file was last written cannot have written it. A second
// of slack covers the rounding of the boot time.
bool writer_runs(std::uint64_t pid, const struct stat& file) {
    if (!process_runs(pid)) return false;
    const auto started = process_start_ns(pid);
    return !started || *started <= timespec_ns(file.st_mtim) + 1'000'000'000;
}

}  // namespace

Expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return unexpected(FileError{errno == ENOENT, errno_text(errno)});
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(FileError{false, errno_text(errno)});
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::filesystem::path temporary_file_path(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    tmp += std::string(kTempMark) + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    return tmp;
}

Expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                              WriteOptions options) {
    const std::filesystem::path tmp = temporary_file_path(path);

    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
    if (fd.get() < 0) return unexpected(errno_text(errno));
    auto fail = [&](int err) {
        fd.reset();
        ::unlink(tmp.c_str());
        return unexpected(errno_text(err));
    };
    if (!write_all(fd.get(), content)) return fail(errno);
    if (options.durable && ::fsync(fd.get()) != 0) return fail(errno);
    // The close reports a delayed write error.
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return unexpected(errno_text(err));
    }
    if (options.durable) {
        auto dir = path.parent_path();
        const UniqueFd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd.get() >= 0) ::fsync(dfd.get());
    }
    return {};
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& dir, std::string_view name_prefix) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(name_prefix)) continue;
        const auto owner = temporary_file_owner(name);
        if (!owner || *owner == static_cast<std::uint64_t>(::getpid())) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || writer_runs(*owner, st)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

Expected<void, std::string> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(errno_text(errno));
    return {};
}

Expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return {};
    if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
        if (auto made = create_private_dirs(parent); !made) return made;
    }
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0) {
        const int err = errno;
        // Another thread may just have made it; anything else there is no folder.
        if (err != EEXIST || !std::filesystem::is_directory(dir, ec)) return unexpected(errno_text(err));
    }
    return {};
}

Expected<void, std::string> narrow_own_dir(const std::filesystem::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return unexpected(errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
    if (::chmod(dir.c_str(), st.st_mode & 07700) != 0) return unexpected(errno_text(errno));
    return {};
}

Expected<void, std::string> create_private_file(const std::filesystem::path& path) {
    // A file that exists is never opened: closing any descriptor of it would drop every
    // POSIX lock this process holds on it, the locks of its SQLite connections included.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return {};
    if (errno != ENOENT) return unexpected(errno_text(errno));
    // Made and closed under a name of its own, then linked into place: the descriptor
    // closed is never one of a file that a connection may have opened meanwhile.
    const std::filesystem::path tmp = temporary_file_path(path);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    if (fd.get() < 0) return unexpected(errno_text(errno));
    const int closed = ::close(fd.release());
    const int close_error = errno;
    const int linked = closed == 0 ? ::link(tmp.c_str(), path.c_str()) : -1;
    const int link_error = errno;
    ::unlink(tmp.c_str());
    if (closed != 0) return unexpected(errno_text(close_error));
    // Another thread or process made it first: it is there, which is all that was asked.
    if (linked == 0 || link_error == EEXIST) return {};
    // A file system without hard links: made in place, where it cannot yet be open.
    UniqueFd direct(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    if (direct.get() < 0 && errno != EEXIST) return unexpected(errno_text(errno));
    return {};
}

}  // namespace dw

#endif  // _WIN32
