#include "desktop/setup/detached_thread.hpp"

#include <memory>
#include <utility>

#include "windows/error_text.hpp"
#include "windows/unique_handle.hpp"
#include "winapi/windows.hpp"

namespace dw {

namespace {

DWORD WINAPI detached_thread_proc(LPVOID parameter) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    try {
        (*body)();
    } catch (...) {
        // Nothing may leave a thread; the bodies report their own failures.
    }
    return 0;
}

}  // namespace

Expected<void, std::string> spawn_detached_thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    HANDLE thread = CreateThread(nullptr, kDriverThreadStack, detached_thread_proc, owned.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return unexpected(windows_error_text(GetLastError()));
    owned.release();  // the thread owns it now
    UniqueHandle detach(thread);
    return {};
}

}  // namespace dw
