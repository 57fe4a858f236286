// Host programs behind CreateProcessW, anonymous pipes and the environment: the
// stand-in runs real programs of this host (found on PATH) with pipe standard handles.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/unicode.hpp"
#include "winapi/kernel_objects.hpp"
#include "winapi/processes.hpp"
#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"
#include "core/unique_fd.hpp"

extern char** environ;

using namespace dw::sim::detail;

namespace {

class PipeEnd final : public HandleObject {
public:
    PipeEnd(int fd, bool inheritable) : fd(fd), inheritable(inheritable) {}
    dw::UniqueFd fd;
    std::atomic<bool> inheritable;
};

// Stands for the main thread of a started program; only closing it is supported.
class ProgramThread final : public HandleObject {};

class Program final : public Waitable {
public:
    explicit Program(pid_t pid) : pid_(pid) {}
    ~Program() override {
        std::lock_guard lock(mutex_);
        if (!reaped_) reap(WNOHANG);
    }

    DWORD wait(DWORD milliseconds) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (reaped_ || reap(milliseconds == INFINITE ? 0 : WNOHANG)) return WAIT_OBJECT_0;
            }
            if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    DWORD exit_code() {
        std::lock_guard lock(mutex_);
        if (!reaped_ && !reap(WNOHANG)) return STILL_ACTIVE;
        if (WIFEXITED(status_)) return static_cast<DWORD>(WEXITSTATUS(status_));
        return 128 + static_cast<DWORD>(WTERMSIG(status_));
    }

private:
    // Caller holds mutex_.
    bool reap(int options) {
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status_, options);
            if (r == pid_) return reaped_ = true;
            if (r == 0) return false;
            if (errno == EINTR) continue;
            // Already reaped elsewhere: nothing more to learn.
            status_ = 0;
            return reaped_ = true;
        }
    }

    const pid_t pid_;
    std::mutex mutex_;
    bool reaped_ = false;
    int status_ = 0;
};

// Splits a command line into words: white space separates, double quotes group.
std::vector<std::string> split_command_line(std::u16string_view line) {
    std::vector<std::string> words;
    std::u16string word;
    bool quoted = false;
    bool have = false;
    for (char16_t c : line) {
        if (c == u'"') {
            quoted = !quoted;
            have = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (have) words.push_back(dw::utf16_to_utf8_lossy(word));
            word.clear();
            have = false;
        } else {
            word.push_back(c);
            have = true;
        }
    }
    if (have) words.push_back(dw::utf16_to_utf8_lossy(word));
    return words;
}

DWORD error_of_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string key = dw::utf16_to_utf8_lossy(name);
    const char* value = std::getenv(key.c_str());
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Bytes that are not UTF-8 stay invalid text, as an ill-formed variable is on Windows.
    const std::u16string text = dw::utf8_to_utf16_escaped(value);
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

BOOL WINAPI CreatePipe(PHANDLE read_pipe, PHANDLE write_pipe, LPSECURITY_ATTRIBUTES attributes, DWORD) {
    if (!read_pipe || !write_pipe) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const bool inheritable = attributes && attributes->bInheritHandle;
    *read_pipe = add_handle(std::make_shared<PipeEnd>(fds[0], inheritable));
    *write_pipe = add_handle(std::make_shared<PipeEnd>(fds[1], inheritable));
    return TRUE;
}

BOOL WINAPI SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
    auto object = find_handle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto pipe = std::dynamic_pointer_cast<PipeEnd>(object); pipe && (mask & HANDLE_FLAG_INHERIT)) {
        pipe->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
    }
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read, LPOVERLAPPED overlapped) {
    if (bytes_read) *bytes_read = 0;
    auto pipe = find_handle_as<PipeEnd>(file);
    if (!pipe || overlapped) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (;;) {
        const ssize_t n = ::read(pipe->fd.get(), buffer, bytes_to_read);
        if (n > 0) {
            if (bytes_read) *bytes_read = static_cast<DWORD>(n);
            return TRUE;
        }
        if (n < 0 && errno == EINTR) continue;
        // The writing end is closed (or the read failed): the pipe has ended.
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
}

BOOL WINAPI CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL inherit_handles, DWORD, LPVOID environment,
                           LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                           LPPROCESS_INFORMATION process_information) {
    if (session_for_thread()->take_failure(dw::sim::Api::CreateProcessW)) return FALSE;
    if (!command_line || application_name || environment || !process_information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> words = split_command_line(command_line);
    if (words.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct ActionsGuard {
        posix_spawn_file_actions_t* a;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
    } guard{&actions};

    std::vector<std::shared_ptr<PipeEnd>> kept;  // the descriptors stay open until the spawn
    if (startup_info && (startup_info->dwFlags & STARTF_USESTDHANDLES)) {
        const HANDLE standard[3] = {startup_info->hStdInput, startup_info->hStdOutput, startup_info->hStdError};
        for (int target = 0; target < 3; ++target) {
            auto pipe = find_handle_as<PipeEnd>(standard[target]);
            if (pipe && inherit_handles && pipe->inheritable) {
                posix_spawn_file_actions_adddup2(&actions, pipe->fd.get(), target);
                kept.push_back(std::move(pipe));
            } else {
                posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
            }
        }
    }
    std::string directory;
    if (current_directory) {
        directory = dw::utf16_to_utf8_lossy(current_directory);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (rc != 0) {
        SetLastError(error_of_errno(rc));
        return FALSE;
    }
    process_information->hProcess = add_handle(std::make_shared<Program>(pid));
    process_information->hThread = add_handle(std::make_shared<ProgramThread>());
    process_information->dwProcessId = static_cast<DWORD>(pid);
    process_information->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
    auto program = find_handle_as<Program>(process);
    if (!program || !exit_code) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exit_code = program->exit_code();
    return TRUE;
}
