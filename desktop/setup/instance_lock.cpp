#include "desktop/setup/instance_lock.hpp"

#ifdef _WIN32
#include "windows/error_text.hpp"
#include "winapi/windows.hpp"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <cstdio>
#include <utility>

#include "core/diagnostic_text.hpp"
#include "desktop/setup/prepare_data_dir.hpp"

namespace dw {

struct InstanceLockAccess {
    static InstanceLock make(InstanceLock::Owner owner) { return InstanceLock(std::move(owner)); }
};

#ifdef _WIN32

Expected<InstanceLock, InstanceLockRefusal> lock_single_instance(const std::filesystem::path& dir) {
    const auto path = dir / INSTANCE_LOCK_FILE;
    // Shared for reading and writing, so that only the byte lock decides.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return unexpected(InstanceLockRefusal(windows_error_text(GetLastError())));
    OVERLAPPED at{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        file.reset();
        if (error == ERROR_LOCK_VIOLATION) return unexpected(InstanceLockRefusal(AlreadyRunning{}));
        return unexpected(InstanceLockRefusal(windows_error_text(error)));
    }
    return InstanceLockAccess::make(std::move(file));
}

#else

Expected<InstanceLock, InstanceLockRefusal> lock_single_instance(const std::filesystem::path& dir) {
    const auto path = dir / INSTANCE_LOCK_FILE;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return unexpected(InstanceLockRefusal(std::string(std::strerror(errno))));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        fd.reset();
        if (error == EWOULDBLOCK) return unexpected(InstanceLockRefusal(AlreadyRunning{}));
        return unexpected(InstanceLockRefusal(std::string(std::strerror(error))));
    }
    return InstanceLockAccess::make(std::move(fd));
}

#endif  // _WIN32

int run_single_instance(const std::filesystem::path& dir, const std::function<int(const DataFolderRefusal&)>& run) {
    // Private, and without what killed writes left behind, before anything is written.
    DataFolderRefusal refusal;
    Expected<InstanceLock, InstanceLockRefusal> lock = InstanceLock();
    if (auto prepared = prepare_data_dir(dir); !prepared) {
        refusal = one_line(prepared.error());
    } else if (lock = lock_single_instance(dir); !lock) {
        if (std::holds_alternative<AlreadyRunning>(lock.error())) {
            std::fprintf(stderr, "%s\n", ALREADY_RUNNING_TEXT);
            return 0;
        }
        refusal = "Failed to lock the data folder: " + one_line(std::get<std::string>(lock.error()));
    }
    if (refusal) std::fprintf(stderr, "%s\n", refusal->c_str());
    return run(refusal);
}

}  // namespace dw
