// The monitor thread, its hidden window and the per-thread state they share.
#include "windows/monitor.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "windows/error_text.hpp"
#include "windows/foreground.hpp"
#include "windows/thread_name.hpp"
#include "windows/wide.hpp"

namespace dw {
namespace {

// The window procedure and the hook callback get no context pointer, so the monitor
// thread keeps what they need in thread-local slots.
thread_local std::optional<MonitorSender> event_sender_slot;
thread_local bool session_ending_reported = false;

// Moved into the new thread.
struct StartContext {
    MonitorSender sender;
    Sender<MonitorReady> ready;
};

DWORD WINAPI monitor_thread_proc(LPVOID parameter) {
    std::unique_ptr<StartContext> context(static_cast<StartContext*>(parameter));
    try {
        name_this_thread("dw-winmon");
        monitor_thread_main(std::move(context->sender), std::move(context->ready));
    } catch (...) {
        // Nothing may escape the thread; a start that did not report reads as an early exit.
    }
    return 0;
}

// Empties the event slot on every way out of the thread body.
struct SenderSlotGuard {
    ~SenderSlotGuard() { event_sender_slot.reset(); }
};

// The window, hook and session registration, undone after the loop in this order.
struct MonitorResources {
    HWND window = nullptr;
    HWINEVENTHOOK hook = nullptr;
    bool session_registered = false;

    MonitorResources() = default;
    MonitorResources(const MonitorResources&) = delete;
    MonitorResources& operator=(const MonitorResources&) = delete;
    ~MonitorResources() {
        if (hook) UnhookWinEvent(hook);
        if (session_registered) WTSUnRegisterSessionNotification(window);
        if (window) DestroyWindow(window);
    }
};

bool valid_hook(HWINEVENTHOOK hook) {
    return hook != nullptr && hook != reinterpret_cast<HWINEVENTHOOK>(static_cast<LONG_PTR>(-1));
}

}  // namespace

MonitorHandle& MonitorHandle::operator=(MonitorHandle&& other) noexcept {
    if (this != &other) {
        stop();
        thread_ = std::move(other.thread_);
        thread_id_ = std::exchange(other.thread_id_, 0);
    }
    return *this;
}

void MonitorHandle::stop() {
    if (!thread_) return;
    if (PostThreadMessageW(thread_id_, WM_QUIT, 0, 0)) WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    thread_id_ = 0;
}

Expected<void, std::string> spawn_monitor_thread(MonitorHandle& handle, MonitorSender sender) {
    if (handle.running()) {
        sender.release();
        return {};
    }
    auto [ready_sender, ready_receiver] = make_channel<MonitorReady>();
    auto context = std::make_unique<StartContext>(StartContext{std::move(sender), std::move(ready_sender)});
    DWORD thread_id = 0;
    HANDLE thread = CreateThread(nullptr, 0, monitor_thread_proc, context.get(), 0, &thread_id);
    if (!thread) return unexpected(windows_error_text(GetLastError()));
    context.release();  // the thread owns it now
    UniqueHandle join(thread);

    std::optional<MonitorReady> ready = ready_receiver.recv();
    if (!ready || !ready->has_value()) {
        // The thread is on its way out; let it finish so that nothing of it outlives the caller.
        WaitForSingleObject(join.get(), INFINITE);
        if (!ready) return unexpected(std::string("monitor thread exited before signalling readiness"));
        return unexpected(std::move(*ready).error());
    }
    handle.thread_ = std::move(join);
    handle.thread_id_ = ready->value();
    return {};
}

void monitor_thread_main(MonitorSender sender, Sender<MonitorReady> ready) {
    SenderSlotGuard slot_guard;
    event_sender_slot = std::move(sender);
    session_ending_reported = false;
    auto fail = [&](std::string text) { ready.send(MonitorReady(unexpected(std::move(text)))); };

    const HMODULE instance = GetModuleHandleW(nullptr);
    if (!instance) return fail(windows_error_text(GetLastError()));

    const WideString class_name = to_wide("DuskwatchMonitorWindow");
    const WideString title = to_wide("Duskwatch monitor");
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = monitor_wnd_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name.c_str();
    // A class left registered by an earlier monitor thread is used as it is.
    RegisterClassW(&window_class);

    MonitorResources resources;
    // Top-level (no parent), not message-only: power and end-session broadcasts reach
    // top-level windows only.
    resources.window = CreateWindowExW(0, class_name.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                       instance, nullptr);
    if (!resources.window) return fail("CreateWindowExW: " + windows_error_text(GetLastError()));

    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, on_foreground_win_event, 0, 0,
                        WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    if (!valid_hook(hook)) return fail("SetWinEventHook returned NULL");
    resources.hook = hook;

    if (!WTSRegisterSessionNotification(resources.window, NOTIFY_FOR_THIS_SESSION)) {
        return fail("WTSRegisterSessionNotification: " + windows_error_text(GetLastError()));
    }
    resources.session_registered = true;

    ready.send(MonitorReady(GetCurrentThreadId()));
    ready.release();

    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK monitor_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_POWERBROADCAST:
            if (wparam == PBT_APMSUSPEND) {
                post_monitor_event(MonitorEvent::SystemSuspended{});
            } else if (wparam == PBT_APMRESUMEAUTOMATIC) {
                post_monitor_event(MonitorEvent::SystemResumed{});
            }
            return TRUE;
        case WM_WTSSESSION_CHANGE:
            if (wparam == WTS_SESSION_LOCK) {
                post_monitor_event(MonitorEvent::ScreenLocked{});
            } else if (wparam == WTS_SESSION_UNLOCK) {
                post_monitor_event(MonitorEvent::ScreenUnlocked{});
            }
            return 0;
        case WM_QUERYENDSESSION:
            // The query and the end message of one ending are reported once.
            if (!session_ending_reported) post_monitor_event(MonitorEvent::SessionEnding{});
            session_ending_reported = true;
            return TRUE;
        case WM_ENDSESSION:
            if (wparam != FALSE) {
                if (!session_ending_reported) post_monitor_event(MonitorEvent::SessionEnding{});
                session_ending_reported = true;
            } else {
                // The ending was cancelled: the next one is reported again.
                session_ending_reported = false;
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

void post_monitor_event(MonitorEvent event) noexcept {
    if (!event_sender_slot) return;
    try {
        event_sender_slot->send(std::move(event));
    } catch (...) {
        // Out of memory: the event is lost, as an undeliverable one is.
    }
}

}  // namespace dw
