// Windows, message loops and WinEvent hooks of the stand-in.
#include "winapi/user32.hpp"

#include <algorithm>
#include <string>

#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"

using namespace dw::sim::detail;

namespace {

std::u16string text_or_empty(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Window class names compare without regard to letter case.
bool same_class(const std::u16string& a, const std::u16string& b) { return path_key(a) == path_key(b); }

void deliver_win_event(const QueueItem& item) {
    auto session = item.session.lock();
    if (!session) return;
    WINEVENTPROC proc = nullptr;
    {
        std::lock_guard lock(session->mutex);
        auto it = std::find_if(session->hooks.begin(), session->hooks.end(),
                               [&](const HookEntry& h) { return h.handle == item.hook; });
        if (it == session->hooks.end()) return;  // unhooked in the meantime
        proc = it->proc;
    }
    try {
        proc(item.hook, item.event, item.msg.hwnd, item.id_object, item.id_child, item.event_thread,
             item.event_time);
    } catch (...) {
        // A hook callback must not throw; the message loop goes on.
    }
}

LRESULT deliver_sent(const QueueItem& item) {
    auto session = item.session.lock();
    if (!session) return 0;
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(session->mutex);
        const WindowEntry* w = session->find_window(item.msg.hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return call_window_proc(proc, item.msg.hwnd, item.msg.message, item.msg.wParam, item.msg.lParam);
}

}  // namespace

ATOM WINAPI RegisterClassW(const WNDCLASSW* window_class) {
    auto session = session_for_thread();
    if (session->take_failure(dw::sim::Api::RegisterClassW)) return 0;
    if (!window_class || !window_class->lpszClassName || !*window_class->lpszClassName ||
        !window_class->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string name(window_class->lpszClassName);
    std::lock_guard lock(session->mutex);
    for (const ClassEntry& c : session->classes) {
        if (same_class(c.name, name)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    const ATOM atom = static_cast<ATOM>(0xC000 + session->classes.size());
    session->classes.push_back({name, window_class->hInstance, window_class->lpfnWndProc, atom});
    return atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
    auto session = session_for_thread();
    const std::u16string name = text_or_empty(class_name);
    std::lock_guard lock(session->mutex);
    const auto removed = std::erase_if(session->classes, [&](const ClassEntry& c) { return same_class(c.name, name); });
    if (removed == 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    return TRUE;
}

HWND WINAPI CreateWindowExW(DWORD, LPCWSTR class_name, LPCWSTR window_name, DWORD, int, int, int, int,
                            HWND parent, HMENU, HINSTANCE, LPVOID) {
    auto session = session_for_thread();
    if (session->take_failure(dw::sim::Api::CreateWindowExW)) return nullptr;
    const std::u16string name = text_or_empty(class_name);
    WindowEntry window;
    {
        std::lock_guard lock(session->mutex);
        auto it = std::find_if(session->classes.begin(), session->classes.end(),
                               [&](const ClassEntry& c) { return same_class(c.name, name); });
        if (it == session->classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (parent && parent != HWND_MESSAGE && !session->find_window(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        window.hwnd = allocate_window_handle();
        window.pid = session->own_pid;
        window.tid = GetCurrentThreadId();
        window.proc = it->proc;
        window.class_name = it->name;
        window.title = text_or_empty(window_name);
        window.top_level = parent == nullptr;
        window.message_only = parent == HWND_MESSAGE;
        session->windows.push_back(window);
    }
    own_queue();
    bind_thread(session);
    return window.hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    auto session = session_for_thread();
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(session->mutex);
        const WindowEntry* w = session->find_window(hwnd);
        if (!w || !w->proc) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        proc = w->proc;
    }
    call_window_proc(proc, hwnd, WM_DESTROY, 0, 0);
    call_window_proc(proc, hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(session->mutex);
    std::erase_if(session->windows, [&](const WindowEntry& w) { return w.hwnd == hwnd; });
    if (session->foreground == hwnd) session->foreground = nullptr;
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    return session->find_window(hwnd) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case WM_NCCREATE:
        case WM_QUERYENDSESSION:
        case WM_POWERBROADCAST:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        default:
            return 0;
    }
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND, UINT, UINT) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = own_queue();
    for (;;) {
        QueueItem item = queue->pop_wait();
        switch (item.kind) {
            case QueueItem::Kind::Posted:
                *msg = item.msg;
                return item.msg.message == WM_QUIT ? FALSE : TRUE;
            case QueueItem::Kind::Sent:
                item.reply->set(deliver_sent(item));
                break;
            case QueueItem::Kind::WinEvent:
                deliver_win_event(item);
                break;
            case QueueItem::Kind::Flush:
                item.reply->set(0);
                break;
        }
    }
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    auto session = session_for_thread();
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(session->mutex);
        const WindowEntry* w = session->find_window(msg->hwnd);
        if (!w || w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = w->proc;
    }
    return call_window_proc(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
    auto queue = find_queue(thread_id);
    QueueItem item;
    item.kind = QueueItem::Kind::Posted;
    item.msg.message = message;
    item.msg.wParam = wparam;
    item.msg.lParam = lparam;
    if (!queue || !queue->push(std::move(item))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int exit_code) {
    QueueItem item;
    item.kind = QueueItem::Kind::Posted;
    item.msg.message = WM_QUIT;
    item.msg.wParam = static_cast<WPARAM>(exit_code);
    own_queue()->push(std::move(item));
}

HWINEVENTHOOK WINAPI SetWinEventHook(DWORD event_min, DWORD event_max, HMODULE, WINEVENTPROC callback,
                                     DWORD process_id, DWORD thread_id, DWORD flags) {
    auto session = session_for_thread();
    if (auto failure = session->take_failure(dw::sim::Api::SetWinEventHook)) {
        return failure->all_ones ? reinterpret_cast<HWINEVENTHOOK>(static_cast<LONG_PTR>(-1)) : nullptr;
    }
    if (!callback || event_min > event_max || (flags & WINEVENT_INCONTEXT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HookEntry hook;
    hook.handle = allocate_hook_handle();
    hook.event_min = event_min;
    hook.event_max = event_max;
    hook.proc = callback;
    hook.process_id = process_id;
    hook.thread_id = thread_id;
    hook.flags = flags;
    hook.owner_tid = GetCurrentThreadId();
    {
        std::lock_guard lock(session->mutex);
        session->hooks.push_back(hook);
    }
    own_queue();
    bind_thread(session);
    return hook.handle;
}

BOOL WINAPI UnhookWinEvent(HWINEVENTHOOK hook) {
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    const auto removed = std::erase_if(session->hooks, [&](const HookEntry& h) { return h.handle == hook; });
    if (removed == 0) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HWND WINAPI GetForegroundWindow() {
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    return session->foreground;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    const WindowEntry* w = session->find_window(hwnd);
    if (!w) {
        if (process_id) *process_id = 0;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (process_id) *process_id = w->pid;
    return w->tid;
}

BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info) {
    auto session = session_for_thread();
    if (session->take_failure(dw::sim::Api::GetLastInputInfo)) return FALSE;
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(session->mutex);
    info->dwTime = session->last_input_tick;
    return TRUE;
}
