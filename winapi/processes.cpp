// Processes of the simulated session, and real threads started through CreateThread.
#include "winapi/processes.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/unicode.hpp"
#include "winapi/clocks.hpp"
#include "winapi/kernel_objects.hpp"
#include "winapi/session.hpp"

using namespace dw::sim::detail;

namespace {

// The handle GetCurrentThread gives: it always names the calling thread.
HANDLE current_thread_pseudo_handle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

constexpr HRESULT hresult_of(DWORD code) { return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu)); }

// A thread started by CreateThread; signalled once the thread has fully ended, its
// per-thread clean-up included.
class ThreadObject final : public Waitable {
public:
    DWORD wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        auto done = [&] { return finished_; };
        if (milliseconds == INFINITE) {
            finished_cv_.wait(lock, done);
        } else if (!finished_cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), done)) {
            return WAIT_TIMEOUT;
        }
        return WAIT_OBJECT_0;
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        finished_cv_.notify_all();
    }

    // Runs `f` with the thread's pthread handle while the thread is known to be alive.
    template <class F>
    bool with_live_thread(F&& f) {
        std::lock_guard lock(mutex_);
        if (finished_) return false;
        f(native_);
        return true;
    }

    void set_native(pthread_t native) {
        std::lock_guard lock(mutex_);
        native_ = native;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_cv_;
    bool finished_ = false;
    pthread_t native_{};
};

// Threads started by CreateThread whose clean-up has not finished.
std::atomic<std::size_t> running_threads{0};

// Destroyed last among the thread's thread-local objects, so that a waiter is released
// only after the stand-in's own clean-up of the thread has run.
struct FinishSignal {
    std::shared_ptr<ThreadObject> thread;
    ~FinishSignal() {
        running_threads.fetch_sub(1);
        if (thread) thread->finish();
    }
};

void set_native_thread_name(pthread_t thread, std::u16string_view name) {
    // Linux keeps 15 bytes; cut on a character boundary.
    std::string utf8 = dw::utf16_to_utf8_lossy(name);
    std::string_view cut = utf8;
    while (cut.size() > 15) cut = dw::first_scalar_values(cut, dw::count_scalar_values(cut) - 1);
    std::string name_z(cut);
    pthread_setname_np(thread, name_z.c_str());
}

std::u16string native_path(const std::u16string& path) {
    if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') {
        return u"\\Device\\HarddiskVolume3" + path.substr(2);
    }
    return path;
}

}  // namespace

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

HANDLE WINAPI GetCurrentThread() { return current_thread_pseudo_handle(); }

HMODULE WINAPI GetModuleHandleW(LPCWSTR module_name) {
    if (current_session()->take_failure(dw::sim::Api::GetModuleHandleW)) return nullptr;
    if (!module_name) return executable_module();
    const std::string name = dw::ascii_lower(dw::utf16_to_utf8_lossy(module_name));
    if (name == "kernel32.dll") return kernel32_module();
    if (name == "kernelbase.dll") return kernelbase_module();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    auto found = [](auto* function) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
    };
    if (!current_session()->take_failure(dw::sim::Api::GetProcAddress) && name) {
        const std::string_view wanted(name);
        const bool system = module == kernel32_module() || module == kernelbase_module();
        if (system && wanted == "SetThreadDescription") return found(&SetThreadDescription);
        if (module == kernelbase_module() && wanted == "QueryInterruptTime") return found(&QueryInterruptTime);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HANDLE WINAPI OpenProcess(DWORD desired_access, BOOL, DWORD process_id) {
    auto session = current_session();
    if (auto failure = session->take_failure(dw::sim::Api::OpenProcess)) {
        return failure->all_ones ? INVALID_HANDLE_VALUE : nullptr;
    }
    std::u16string image;
    {
        std::lock_guard lock(session->mutex);
        auto it = session->processes.find(process_id);
        if (process_id == 0 || it == session->processes.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (it->second.access_denied) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        image = it->second.image_path;
    }
    return add_handle(std::make_shared<ProcessRef>(process_id, desired_access, std::move(image)));
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (handle == current_thread_pseudo_handle()) return TRUE;
    if (!close_handle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exe_name, PDWORD size) {
    if (current_session()->take_failure(dw::sim::Api::QueryFullProcessImageNameW)) return FALSE;
    auto ref = find_handle_as<ProcessRef>(process);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(ref->access & (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!exe_name || !size || (flags & ~PROCESS_NAME_NATIVE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string text = (flags & PROCESS_NAME_NATIVE) ? native_path(ref->image_path) : ref->image_path;
    if (*size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(text.begin(), text.end(), exe_name);
    exe_name[text.size()] = u'\0';
    *size = static_cast<DWORD>(text.size());
    return TRUE;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD creation_flags, LPDWORD thread_id) {
    if (current_session()->take_failure(dw::sim::Api::CreateThread)) return nullptr;
    // Host threads get the host's default stack, which is larger than any reservation
    // the program asks for.
    if (!start || (creation_flags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    std::promise<DWORD> started;
    std::future<DWORD> started_id = started.get_future();
    try {
        std::thread thread([object, start, parameter, started = std::move(started)]() mutable {
            running_threads.fetch_add(1);
            thread_local FinishSignal signal;
            signal.thread = object;
            started.set_value(GetCurrentThreadId());
            try {
                start(parameter);
            } catch (...) {
                // A thread procedure must not throw; the thread just ends.
            }
        });
        object->set_native(thread.native_handle());
        thread.detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const DWORD id = started_id.get();
    if (thread_id) *thread_id = id;
    return add_handle(object);
}

HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description) {
    if (!description) return hresult_of(ERROR_INVALID_PARAMETER);
    const std::u16string_view name(description);
    if (thread == current_thread_pseudo_handle()) {
        set_native_thread_name(pthread_self(), name);
        return 0;
    }
    auto object = find_handle_as<ThreadObject>(thread);
    if (!object) return hresult_of(ERROR_INVALID_HANDLE);
    object->with_live_thread([&](pthread_t native) { set_native_thread_name(native, name); });
    return 0;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = find_handle_as<Waitable>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->wait(milliseconds);
}

namespace dw::sim {
std::size_t running_thread_count() { return running_threads.load(); }
}  // namespace dw::sim
