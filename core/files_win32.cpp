// The Windows form of the file operations: the temporary file of an atomic write is
// flushed with FlushFileBuffers and moved over the old one with MoveFileExW; files are
// opened with every sharing mode, so a reader never stops a replacement, as on POSIX.
// Windows has no permission bits: what the program creates takes the access rules of its
// folder, which in the user's profile admit only that user (and the system), so the
// private modes are not applied and a folder is never narrowed.
#include "core/files.hpp"

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "core/unicode.hpp"
#include "core/utf8_path.hpp"

namespace dw {

namespace {

// The system's message for a Win32 error, without its line break.
std::string error_text(DWORD code) {
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    if (length == 0) return "Windows error " + std::to_string(code);
    const std::string text =
        utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    return std::string(trim_white_space(text));
}

class File {
public:
    explicit File(HANDLE handle) : handle_(handle) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool close() {
        if (!valid()) return true;
        return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE;
    }

private:
    HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool process_runs(std::uint64_t pid) {
    if (pid > 0xFFFFFFFFu) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's process
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::uint64_t filetime_units(const FILETIME& t) {
    return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// A temporary file whose writer still runs. Ids are reused: a process with the file's id
// that was created after the file was last written cannot be its writer (a second of
// slack, in 100 ns units).
bool writer_runs(std::uint64_t pid, const FILETIME& last_write) {
    if (!process_runs(pid)) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return true;  // someone else's process: it may be the writer
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) != FALSE;
    CloseHandle(process);
    return !known || filetime_units(created) <= filetime_units(last_write) + 10'000'000;
}

}  // namespace

Expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    File file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        return unexpected(FileError{is_not_found(code), error_text(code)});
    }
    std::string out;
    char buf[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) {
            return unexpected(FileError{false, error_text(GetLastError())});
        }
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

std::filesystem::path temporary_file_path(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    tmp += ".tmp." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
    return tmp;
}

Expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                              WriteOptions options) {
    (void)options.mode;
    const std::filesystem::path tmp = temporary_file_path(path);

    File file(CreateFileW(tmp.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!file.valid()) return unexpected(error_text(GetLastError()));
    auto fail = [&](DWORD code) {
        file.close();
        DeleteFileW(tmp.c_str());
        return unexpected(error_text(code));
    };
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) return fail(GetLastError());
        content.remove_prefix(written);
    }
    if (options.durable && !FlushFileBuffers(file.get())) return fail(GetLastError());
    if (!file.close()) return fail(GetLastError());
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (options.durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(tmp.c_str(), path.c_str(), flags)) {
        const DWORD code = GetLastError();
        DeleteFileW(tmp.c_str());
        return unexpected(error_text(code));
    }
    return {};
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& dir, std::string_view name_prefix) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (!name.starts_with(name_prefix)) continue;
        const auto owner = temporary_file_owner(name);
        if (!owner || *owner == GetCurrentProcessId()) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        WIN32_FILE_ATTRIBUTE_DATA file{};
        if (!GetFileAttributesExW(it->path().c_str(), GetFileExInfoStandard, &file) ||
            writer_runs(*owner, file.ftLastWriteTime))
            continue;
        if (DeleteFileW(it->path().c_str())) ++removed;
    }
    return removed;
}

Expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return {};
    if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
        if (auto made = create_private_dirs(parent); !made) return made;
    }
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        // Another thread may just have made it; anything else there is no folder.
        if (code != ERROR_ALREADY_EXISTS || !std::filesystem::is_directory(dir, ec)) return unexpected(error_text(code));
    }
    return {};
}

Expected<void, std::string> narrow_own_dir(const std::filesystem::path& dir) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return unexpected(error_text(GetLastError()));
    return {};
}

Expected<void, std::string> create_private_file(const std::filesystem::path& path) {
    File file(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!file.valid()) return unexpected(error_text(GetLastError()));
    if (!file.close()) return unexpected(error_text(GetLastError()));
    return {};
}

Expected<void, std::string> remove_file(const std::filesystem::path& path) {
    if (!DeleteFileW(path.c_str())) {
        const DWORD code = GetLastError();
        if (!is_not_found(code)) return unexpected(error_text(code));
    }
    return {};
}

}  // namespace dw

#endif  // _WIN32
