// The monitor thread against the simulated desktop: readiness, the window procedure,
// session endings, start-up failures and the foreground hook end to end.
#include "windows/monitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "winapi/simulator.hpp"

namespace dw {
namespace {


using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // only reached when something is broken

class MonitorTest : public ::testing::Test {
protected:
    void start() {
        auto [sender, receiver] = make_monitor_channel();
        events = std::move(receiver);
        auto started = spawn_monitor_thread(handle, std::move(sender));
        ASSERT_TRUE(started) << started.error();
    }

    void restart() {
        handle.stop();
        start();
    }

    HWND monitor_window() const {
        auto windows = desktop.own_windows(u"DuskwatchMonitorWindow");
        return windows.size() == 1 ? windows.front() : nullptr;
    }

    // Everything posted so far; sent messages have been handled when their send returned.
    std::vector<std::string> taken() {
        std::vector<std::string> out;
        while (auto e = events.try_recv()) out.push_back(to_string(*e));
        return out;
    }

    sim::Desktop desktop;
    MonitorHandle handle;
    MonitorReceiver events;
};

TEST_F(MonitorTest, WindowProcedureMapsMessagesToEventsAndResults) {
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
        {WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, std::nullopt, TRUE},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, "ScreenLocked", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, "ScreenUnlocked", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, std::nullopt, 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, std::nullopt, 0},
        {WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, std::nullopt, 0},
        {WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT, std::nullopt, 0},
        {WM_QUERYENDSESSION, 0, "SessionEnding", TRUE},
        {WM_QUERYENDSESSION, 0x80000000u, "SessionEnding", TRUE},
        {WM_ENDSESSION, TRUE, "SessionEnding", 0},
        {WM_ENDSESSION, FALSE, std::nullopt, 0},
        {WM_USER + 7, 3, std::nullopt, 0},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "message 0x" << std::hex << row.message << " wParam 0x" << row.wparam);
        restart();  // each row starts from a fresh thread state
        auto result = desktop.send_message(monitor_window(), row.message, row.wparam, 0);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, row.result);
        std::vector<std::string> expected;
        if (row.event) expected.push_back(*row.event);
        EXPECT_EQ(taken(), expected);
    }
}

TEST_F(MonitorTest, SessionEndingIsReportedOncePerEnding) {
    struct Step {
        UINT message;
        WPARAM wparam;
    };
    const Step query{WM_QUERYENDSESSION, 0};
    const Step end{WM_ENDSESSION, TRUE};
    const Step cancelled{WM_ENDSESSION, FALSE};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t reports;
    };
    const Case cases[] = {
        {"query then end", {query, end}, 1},
        {"cancelled ending re-arms the report", {query, cancelled, query}, 2},
        {"cancelled, then a full ending", {query, cancelled, query, end}, 2},
        {"end without a query", {end}, 1},
        {"two queries of one ending", {query, query}, 1},
        {"end after end", {end, end}, 1},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (const Step& s : c.steps) ASSERT_TRUE(desktop.send_message(monitor_window(), s.message, s.wparam, 0));
        EXPECT_EQ(taken(), std::vector<std::string>(c.reports, "SessionEnding"));
    }
}

TEST_F(MonitorTest, DesktopNotificationsReachTheHiddenWindow) {
    start();
    desktop.lock();
    desktop.unlock();
    desktop.suspend();
    desktop.resume();  // automatic resume, then the resume after input, which says nothing
    desktop.send_session_change(WTS_SESSION_LOGOFF);
    EXPECT_EQ(taken(), (std::vector<std::string>{"ScreenLocked", "ScreenUnlocked", "SystemSuspended", "SystemResumed"}));

    auto cancelled = desktop.end_session({.logoff = true, .cancel = true});
    EXPECT_EQ(cancelled.query_results, std::vector<LRESULT>{TRUE});  // the monitor lets the session end
    EXPECT_FALSE(cancelled.ended);
    auto ended = desktop.end_session();
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(taken(), (std::vector<std::string>{"SessionEnding", "SessionEnding"}));
}

TEST_F(MonitorTest, StartupFailuresGiveTheirTexts) {
    struct Case {
        sim::Api api;
        sim::Failure failure;
        std::string text;
    };
    const Case cases[] = {
        {sim::Api::CreateThread, {.error = ERROR_NOT_ENOUGH_MEMORY},
         "Not enough memory resources are available to process this command. (0x80070008)"},
        {sim::Api::GetModuleHandleW, {.error = ERROR_MOD_NOT_FOUND},
         "The specified module could not be found. (0x8007007E)"},
        // A class that could not be registered (before any start registered it) is not there to create the window from.
        {sim::Api::RegisterClassW, {.error = ERROR_ACCESS_DENIED},
         "CreateWindowExW: Cannot find window class. (0x8007057F)"},
        {sim::Api::CreateWindowExW, {.error = ERROR_NOT_ENOUGH_MEMORY},
         "CreateWindowExW: Not enough memory resources are available to process this command. (0x80070008)"},
        {sim::Api::SetWinEventHook, {}, "SetWinEventHook returned NULL"},
        {sim::Api::SetWinEventHook, {.all_ones = true}, "SetWinEventHook returned NULL"},
        {sim::Api::WTSRegisterSessionNotification, {.error = RPC_S_INVALID_BINDING},
         "WTSRegisterSessionNotification: The binding handle is invalid. (0x800706A6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        desktop.fail(c.api, c.failure);
        auto [sender, receiver] = make_monitor_channel();
        auto started = spawn_monitor_thread(handle, std::move(sender));
        desktop.clear_failures();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.text);
        EXPECT_FALSE(handle.running());
        // The thread gives up its sending end and what it had created.
        EXPECT_FALSE(receiver.recv_for(kWait).has_value());
        EXPECT_TRUE(receiver.disconnected());
        EXPECT_EQ(monitor_window(), nullptr);
        // The failed thread has ended by the time the caller hears of it, so it cannot outlive
        // anything the caller tears down next.
        EXPECT_EQ(sim::running_thread_count(), 0u);
    }
    start();  // and a later start works
    EXPECT_NE(monitor_window(), nullptr);
}

TEST_F(MonitorTest, SecondSpawnStartsNothingAndDropsItsSender) {
    start();
    const DWORD first = handle.thread_id();
    auto [sender, receiver] = make_monitor_channel();
    auto again = spawn_monitor_thread(handle, std::move(sender));
    ASSERT_TRUE(again);
    EXPECT_EQ(handle.thread_id(), first);
    EXPECT_TRUE(receiver.disconnected());
    EXPECT_EQ(desktop.own_windows(u"DuskwatchMonitorWindow").size(), 1u);
}

TEST_F(MonitorTest, ARestartReusesTheRegisteredClass) {
    start();
    restart();
    EXPECT_NE(monitor_window(), nullptr);
    desktop.lock();
    EXPECT_EQ(taken(), std::vector<std::string>{"ScreenLocked"});
}

TEST_F(MonitorTest, EventsWithoutAReceiverAreDropped) {
    start();
    events.release();
    desktop.lock();
    desktop.bring_to_front(desktop.launch("C:\\Tools\\Code.exe").hwnd);
    EXPECT_TRUE(desktop.flush());
    EXPECT_EQ(desktop.send_message(monitor_window(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);
    EXPECT_TRUE(handle.running());
}

TEST_F(MonitorTest, ThreadIsNamed) {
    start();
    std::ifstream comm("/proc/self/task/" + std::to_string(handle.thread_id()) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "dw-winmon");
}

TEST_F(MonitorTest, ForegroundChangesArriveWithTheirIdentity) {
    start();
    const auto code = desktop.launch("C:\\Program Files\\Microsoft VS Code\\Code.exe", "Visual Studio Code");
    const auto fork = desktop.launch("C:\\Tools\\Fork.EXE");
    desktop.bring_to_front(code.hwnd);
    desktop.bring_to_front(fork.hwnd);

    auto first = events.recv_for(kWait);
    ASSERT_TRUE(first.has_value());
    ASSERT_NE(first->foreground(), nullptr) << to_string(*first);
    EXPECT_EQ(*first->foreground(), (ForegroundApp{"code.exe", "Visual Studio Code"}));
    auto second = events.recv_for(kWait);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, MonitorEvent(MonitorEvent::Foreground{{"fork.exe", "Fork"}}));
}

TEST_F(MonitorTest, UnidentifiedForegroundChangesSendNothing) {
    start();
    const HWND own = desktop.create_window(desktop.own_process_id());
    const HWND no_process = desktop.create_window(0);
    const auto denied = desktop.launch("C:\\Windows\\System32\\LogonUI.exe");
    desktop.set_access_denied(denied.pid);
    const auto screensaver = desktop.launch("C:\\Windows\\System32\\Bubbles.scr");
    const auto app = desktop.launch("C:\\Tools\\App.exe");

    desktop.bring_to_front(monitor_window());
    desktop.bring_to_front(own);
    desktop.bring_to_front(no_process);
    desktop.bring_to_front(denied.hwnd);
    desktop.bring_to_front(screensaver.hwnd);
    desktop.fire_win_event(EVENT_SYSTEM_FOREGROUND, app.hwnd, OBJID_CLIENT);
    desktop.fire_win_event(0x8005, app.hwnd, OBJID_WINDOW);  // EVENT_OBJECT_FOCUS: outside the hook's range
    ASSERT_TRUE(desktop.flush());
    EXPECT_EQ(taken(), std::vector<std::string>{});

    desktop.bring_to_front(app.hwnd);
    ASSERT_TRUE(desktop.flush());
    EXPECT_EQ(taken(), std::vector<std::string>{"Foreground(app.exe, App)"});
}

TEST_F(MonitorTest, StopEndsTheLoopAndClosesTheChannel) {
    start();
    desktop.lock();
    handle.stop();
    EXPECT_FALSE(handle.running());
    EXPECT_EQ(events.recv_for(kWait), std::optional<MonitorEvent>(MonitorEvent::ScreenLocked{}));
    EXPECT_FALSE(events.recv_for(kWait).has_value());
    EXPECT_TRUE(events.disconnected());
    EXPECT_EQ(monitor_window(), nullptr);
    desktop.bring_to_front(desktop.launch("C:\\Tools\\App.exe").hwnd);  // no hook is left to deliver it
    EXPECT_TRUE(desktop.flush());
}

}  // namespace
}  // namespace dw
