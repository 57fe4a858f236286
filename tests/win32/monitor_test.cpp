// The monitor thread on real Win32: its window, hook and session registration, the
// system messages it maps, and a foreground change in another program.
#include "windows/monitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/win32/support/front_window.hpp"
#include "windows/system_function.hpp"
#include "windows/wide.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;  // only reached when something is broken

// The monitor window of this process's thread. Tests running beside this one share the
// window station, so a search by class alone can find another process's monitor.
HWND monitor_window(DWORD thread_id) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread_id,
        [](HWND candidate, LPARAM out) -> BOOL {
            wchar_t name[64] = {};
            if (GetClassNameW(candidate, name, 64) && std::wstring_view(name) == L"DuskwatchMonitorWindow") {
                *reinterpret_cast<HWND*>(out) = candidate;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class Win32Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        auto [sender, receiver] = make_monitor_channel();
        events = std::move(receiver);
        auto started = spawn_monitor_thread(handle, std::move(sender));
        ASSERT_TRUE(started) << started.error();
        window = monitor_window(handle.thread_id());
        ASSERT_NE(window, nullptr);
    }

    // Events posted so far: a sent message has been handled when its send returned.
    std::vector<std::string> taken() {
        std::vector<std::string> out;
        // Test processes run in parallel on one desktop: their windows' coming to the front
        // is no message of this test's.
        while (auto e = events.try_recv())
            if (!e->foreground()) out.push_back(to_string(*e));
        return out;
    }

    MonitorHandle handle;
    MonitorReceiver events;
    HWND window = nullptr;
};

std::wstring thread_description(DWORD thread_id) {
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = system_function<GetThreadDescriptionFn>("kernel32.dll", "GetThreadDescription");
    if (!get) return L"(not supported)";
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id);
    if (!thread) return L"(no thread)";
    PWSTR text = nullptr;
    std::wstring out;
    if (SUCCEEDED(get(thread, &text)) && text) out = text;
    LocalFree(text);
    CloseHandle(thread);
    return out;
}

TEST_F(Win32Monitor, RunsAHiddenTopLevelWindowOnItsNamedThreadUntilStopped) {
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());  // top-level, not message-only
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), handle.thread_id());
    EXPECT_EQ(thread_description(handle.thread_id()), L"dw-winmon");

    // A second start on the same handle starts nothing.
    auto [sender, unused] = make_monitor_channel();
    ASSERT_TRUE(spawn_monitor_thread(handle, std::move(sender)));
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), handle.thread_id());

    handle.stop();
    EXPECT_FALSE(IsWindow(window));
    // Test processes run in parallel on one desktop: what their windows did may be queued.
    while (events.try_recv()) {
    }
    EXPECT_TRUE(events.disconnected());  // the channel closed with the thread
}

TEST_F(Win32Monitor, SystemMessagesMapToEventsAndResults) {
    struct Row {
        UINT message;
        WPARAM wparam;
        std::optional<std::string> event;
        LRESULT result;
    };
    const Row rows[] = {
        {WM_POWERBROADCAST, PBT_APMSUSPEND, "SystemSuspended", TRUE},
        {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, "SystemResumed", TRUE},
        {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, std::nullopt, TRUE},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, "ScreenLocked", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, "ScreenUnlocked", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, std::nullopt, 0},
        // One ending reported once, a cancelled one re-arms the report.
        {WM_QUERYENDSESSION, 0, "SessionEnding", TRUE},
        {WM_ENDSESSION, TRUE, std::nullopt, 0},
        {WM_ENDSESSION, FALSE, std::nullopt, 0},
        {WM_QUERYENDSESSION, ENDSESSION_LOGOFF, "SessionEnding", TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "message 0x" << std::hex << row.message << " wParam 0x" << row.wparam);
        EXPECT_EQ(SendMessageW(window, row.message, row.wparam, 0), row.result);
        std::vector<std::string> expected;
        if (row.event) expected.push_back(*row.event);
        EXPECT_EQ(taken(), expected);
    }
}

TEST_F(Win32Monitor, ReportsTheProgramWhoseWindowComesToTheFront) {
    const test::FrontWindow front(test::program_folder() / "dw_front_window.exe", L"Front");
    // Tests running beside this one bring their own programs to the front too.
    auto is_helper = [](const std::optional<MonitorEvent>& e) {
        return e && e->foreground() && e->foreground()->app_id == "dw_front_window.exe";
    };
    std::optional<MonitorEvent> event = events.recv_for(kWait);
    while (event && !is_helper(event)) event = events.recv_for(kWait);
    ASSERT_TRUE(event) << "no foreground event for the helper";
    EXPECT_EQ(event->foreground()->display_name, "Duskwatch front window");
}

}  // namespace
}  // namespace dw
