// One running program per data folder. Two copies would each run a monitor and a driver
// over the same config.json, grace_state.json and events.db, recording every event twice
// and overwriting each other's files; so the program holds an exclusive lock on a file
// in its data folder for its whole life, and a second start stops before it touches
// anything else.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/expected.hpp"
#ifdef _WIN32
#include "windows/unique_handle.hpp"
#else
#include "core/unique_fd.hpp"
#endif

namespace dw {

inline constexpr const char* INSTANCE_LOCK_FILE = "duskwatch.lock";
inline constexpr const char* ALREADY_RUNNING_TEXT = "Duskwatch is already running";

// Held for the life of the process; the system releases it when the process ends,
// however it ends. POSIX: flock on the file; Windows: LockFileEx on its first byte.
class InstanceLock {
public:
    InstanceLock() = default;

    bool held() const { return static_cast<bool>(owner_); }

private:
    friend struct InstanceLockAccess;
    // Closing the file releases the lock.
#ifdef _WIN32
    using Owner = UniqueHandle;
#else
    using Owner = UniqueFd;
#endif
    explicit InstanceLock(Owner owner) : owner_(std::move(owner)) {}
    Owner owner_;
};

struct AlreadyRunning {};
// Another program holds the lock, or the lock file cannot be opened (the text says why).
using InstanceLockRefusal = std::variant<AlreadyRunning, std::string>;

// Takes the lock on `dir`/INSTANCE_LOCK_FILE without waiting; the folder must exist.
// The file is created when missing and never written.
Expected<InstanceLock, InstanceLockRefusal> lock_single_instance(const std::filesystem::path& dir);

// Why the program may not use its data folder, one line: the folder cannot be made or
// another user could change it (prepare_data_dir), or its lock cannot be taken for a
// reason other than another program holding it ("Failed to lock the data folder: {}").
using DataFolderRefusal = std::optional<std::string>;

// The program's entry around its whole run: prepares `dir` (prepare_data_dir), takes the
// lock and runs `run` while holding it, returning its exit code. When another program holds
// the lock, writes ALREADY_RUNNING_TEXT to standard error and returns 0 without running.
// A folder the program may not use is written to standard error and handed to `run`,
// which must then start no driver and write nothing there: a second driver could run on
// the same folder, or another user's files would be taken as the user's.
int run_single_instance(const std::filesystem::path& dir, const std::function<int(const DataFolderRefusal&)>& run);

}  // namespace dw
