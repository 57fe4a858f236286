// The system probes, the platform clock and error texts on real Win32.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <string>
#include <thread>

#include "core/time.hpp"
#include "windows/device_name.hpp"
#include "windows/error_text.hpp"
#include "windows/idle.hpp"
#include "windows/logon_time.hpp"
#include "windows/platform_clock.hpp"
#include "windows/time_zone.hpp"

namespace dw {
namespace {

// Sets (or removes) an environment variable of this process for the scope.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buffer[1024];
        const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
        if (length > 0 && length < 1024) old_ = std::wstring(buffer, length);
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST(Win32Probes, IdleTimeAndLogonTimeRead) {
    const std::optional<double> idle = idle_seconds();
    ASSERT_TRUE(idle);
    EXPECT_GE(*idle, 0.0);
    EXPECT_EQ(make_idle_source()().has_value(), true);

    // The session's logon time, or the epoch where the system does not say (Wine).
    const Instant logon = session_logon_time();
    EXPECT_LE(logon, PlatformClock().now_utc());
    EXPECT_GE(logon, Instant{});
}

TEST(Win32Probes, DeviceNameFromTheVariableElseTheHostnameCommand) {
    {
        const ScopedEnv name(L"COMPUTERNAME", L"  Büro-PC  ");
        EXPECT_EQ(device_name(), "Büro-PC");
    }
    const ScopedEnv blank(L"COMPUTERNAME", L"   ");
    const std::string from_command = device_name();
    EXPECT_FALSE(from_command.empty());
    EXPECT_NE(from_command, "Unknown device") << "the hostname command did not answer";
}

TEST(Win32Probes, TimeZoneIsTheSameOnEveryKindOfThread) {
    const date::time_zone* here = local_tz();
    ASSERT_NE(here, nullptr);
    const date::time_zone* fresh = nullptr;
    const date::time_zone* single_threaded = nullptr;
    std::thread([&] { fresh = local_tz(); }).join();
    std::thread([&] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        single_threaded = local_tz();
        if (SUCCEEDED(init)) CoUninitialize();
    }).join();
    EXPECT_EQ(fresh, here);
    EXPECT_EQ(single_threaded, here);
    // The zone database next to the program: exact names, links under their own names.
    EXPECT_EQ(find_time_zone("europe/berlin"), nullptr);
    for (const char* name : {"Europe/Berlin", "UTC", "Asia/Calcutta", "Asia/Kolkata"}) {
        const date::time_zone* zone = find_time_zone(name);
        ASSERT_NE(zone, nullptr) << name;
        EXPECT_EQ(zone->name(), name);
    }
    EXPECT_EQ(utc_time_zone()->name(), "UTC");
}

TEST(Win32Clock, InterruptClocksCountUpAndTheTotalHoldsTheAwakeTime) {
    const PlatformClock clock;
    std::uint64_t last_total = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t awake = clock.unbiased_interrupt_time();
        const std::uint64_t total = clock.interrupt_time();
        EXPECT_GE(total, last_total);
        EXPECT_GE(total, awake);
        last_total = total;
    }
    // Both count from boot, with the tick count's steps at most apart here.
    const std::uint64_t ticks = GetTickCount64() * 10000;
    const std::uint64_t total = clock.interrupt_time();
    EXPECT_LT(total > ticks ? total - ticks : ticks - total, 10'000'000u);  // 1 s
    const Instant utc = clock.now_utc();
    EXPECT_GT(utc, *parse_rfc3339("2024-01-01T00:00:00Z"));
    EXPECT_EQ(clock.local_month_key().size(), 7u);
}

TEST(Win32ErrorText, SystemMessageWithItsHresult) {
    const std::string denied = windows_error_text(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(denied.ends_with(" (0x80070005)")) << denied;
    EXPECT_GT(denied.size(), std::string(" (0x80070005)").size());
    EXPECT_EQ(windows_error_text(0x2FFE), "0x80072FFE");  // no message for it
}

}  // namespace
}  // namespace dw
