// Windows, message loops and hooks of the stand-in: where callbacks run and what a
// thread leaves behind when it ends.
#include "winapi/user32.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "winapi/simulator.hpp"

namespace {

using dw::sim::Desktop;

std::atomic<DWORD> proc_thread{0};
std::atomic<int> hook_calls{0};
std::atomic<DWORD> hook_thread{0};

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) {
        proc_thread = GetCurrentThreadId();
        return static_cast<LRESULT>(wparam + 1);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void CALLBACK counting_hook(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    ++hook_calls;
    hook_thread = GetCurrentThreadId();
}

// A thread with one window and a foreground hook, pumping messages until WM_QUIT.
class PumpThread {
public:
    explicit PumpThread(HWND parent = nullptr, DWORD hook_flags = WINEVENT_OUTOFCONTEXT) {
        std::promise<std::pair<DWORD, HWND>> ready;
        auto started = ready.get_future();
        thread_ = std::thread([&ready, parent, hook_flags] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = recording_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = u"PumpWindow";
            RegisterClassW(&wc);
            HWND hwnd = CreateWindowExW(0, u"PumpWindow", u"", 0, 0, 0, 0, 0, parent, nullptr, wc.hInstance, nullptr);
            SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, counting_hook, 0, 0, hook_flags);
            ready.set_value({GetCurrentThreadId(), hwnd});
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        });
        std::tie(tid, hwnd) = started.get();
    }
    ~PumpThread() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        PostThreadMessageW(tid, WM_QUIT, 0, 0);
        thread_.join();
    }

    DWORD tid = 0;
    HWND hwnd = nullptr;

private:
    std::thread thread_;
};

TEST(Messages, SentMessagesRunOnTheWindowsThread) {
    Desktop desktop;
    PumpThread pump;
    EXPECT_EQ(desktop.send_message(pump.hwnd, WM_USER, 41, 0), 42);
    EXPECT_EQ(proc_thread.load(), pump.tid);
    EXPECT_EQ(desktop.broadcast(WM_QUERYENDSESSION, 0, 0), std::vector<LRESULT>{TRUE});  // DefWindowProcW
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(pump.hwnd, &pid), pump.tid);
    EXPECT_EQ(pid, GetCurrentProcessId());
}

TEST(Messages, HooksRunOnTheHookingThreadAndSkipAsAsked) {
    Desktop desktop;
    PumpThread pump(nullptr, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    hook_calls = 0;
    const auto app = desktop.launch("C:\\Tools\\App.exe");
    desktop.bring_to_front(app.hwnd);
    desktop.bring_to_front(pump.hwnd);  // own process: skipped
    ASSERT_TRUE(desktop.flush());
    EXPECT_EQ(hook_calls.load(), 1);
    EXPECT_EQ(hook_thread.load(), pump.tid);
    EXPECT_EQ(GetForegroundWindow(), pump.hwnd);
}

TEST(Messages, AnEndedThreadLeavesNoWindowOrHook) {
    Desktop desktop;
    PumpThread pump;
    const HWND hwnd = pump.hwnd;
    const DWORD tid = pump.tid;
    EXPECT_TRUE(IsWindow(hwnd));
    pump.stop();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(desktop.own_windows().empty());
    EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    hook_calls = 0;
    desktop.bring_to_front(desktop.launch("C:\\Tools\\App.exe").hwnd);
    EXPECT_TRUE(desktop.flush());
    EXPECT_EQ(hook_calls.load(), 0);
}

TEST(Messages, MessageOnlyWindowsGetNoBroadcasts) {
    Desktop desktop;
    PumpThread pump(HWND_MESSAGE);
    EXPECT_TRUE(desktop.broadcast(WM_POWERBROADCAST, PBT_APMSUSPEND, 0).empty());
    EXPECT_EQ(desktop.send_message(pump.hwnd, WM_USER, 1, 0), 2);
}

TEST(Messages, ClassesAndWindowsBelongToTheirOwners) {
    Desktop desktop;
    PumpThread pump;
    WNDCLASSW wc{};
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = u"pumpwindow";  // class names ignore case
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_FALSE(DestroyWindow(pump.hwnd));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

}  // namespace
