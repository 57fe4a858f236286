#include "desktop/shell/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/diagnostic_text.hpp"
#include "desktop/setup/data_dir.hpp"

namespace dw {

struct InstanceLockAccess {
    static InstanceLock make(int fd) { return InstanceLock(fd); }
};

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

Expected<InstanceLock, InstanceLockRefusal> lock_single_instance(const std::filesystem::path& dir) {
    const auto path = dir / INSTANCE_LOCK_FILE;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return unexpected(InstanceLockRefusal(std::string(std::strerror(errno))));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return unexpected(InstanceLockRefusal(AlreadyRunning{}));
        return unexpected(InstanceLockRefusal(std::string(std::strerror(error))));
    }
    return InstanceLockAccess::make(fd);
}

int run_single_instance(const std::filesystem::path& dir, const std::function<int()>& run) {
    // Private, and without what killed writes left behind, before anything is written.
    if (auto prepared = prepare_data_dir(dir); !prepared) std::fprintf(stderr, "%s\n", one_line(prepared.error()).c_str());
    auto lock = lock_single_instance(dir);
    if (!lock) {
        if (std::holds_alternative<AlreadyRunning>(lock.error())) {
            std::fprintf(stderr, "%s\n", ALREADY_RUNNING_TEXT);
            return 0;
        }
        std::fprintf(stderr, "Failed to lock the data folder: %s\n", std::get<std::string>(lock.error()).c_str());
    }
    return run();
}

}  // namespace dw
