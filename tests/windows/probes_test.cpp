// The system probes: idle time, logon time, device name and time zone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temp_dir.hpp"
#include "windows/device_name.hpp"
#include "windows/idle.hpp"
#include "windows/logon_time.hpp"
#include "windows/session_lock.hpp"
#include "windows/time_zone.hpp"
#include "winapi/simulator.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

// Sets (or unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(IdleSeconds, CountsFromTheLastInputAcrossTheTickWrap) {
    sim::Desktop desktop;
    const struct {
        DWORD now;
        DWORD last_input;
        double seconds;
    } cases[] = {
        {256, 4294967040u, 0.512},
        {1000, 1000, 0.0},
        {123456, 500, 122.956},
        {0, 1, 4294967.295},  // input "in the future" reads as a full wrap, never negative
    };
    for (const auto& c : cases) {
        desktop.set_tick_count(c.now);
        desktop.set_last_input_tick(c.last_input);
        EXPECT_EQ(idle_seconds(), c.seconds) << c.now << " - " << c.last_input;
    }
}

TEST(IdleSeconds, FollowsInputAndTime) {
    sim::Desktop desktop;
    const IdleSource source = make_idle_source();
    const IdleSource copy = source;
    desktop.advance(90s);
    desktop.input();
    EXPECT_LT(*source(), 0.1);
    desktop.advance(1500ms);
    EXPECT_EQ(copy(), 1.5);
    desktop.set_idle(200s);
    EXPECT_EQ(source(), 200.0);
    desktop.advance_asleep(10s);  // the tick count runs on while asleep
    EXPECT_EQ(source(), 210.0);

    desktop.fail(sim::Api::GetLastInputInfo);
    EXPECT_EQ(source(), std::nullopt);
    EXPECT_EQ(IdleSource()(), std::nullopt);
}

TEST(SessionLogonTime, ReadsTheSessionOrFallsBackToTheEpoch) {
    const Instant epoch{};
    const Instant logon = *parse_rfc3339("2026-03-02T06:58:01.1234567Z");
    struct Case {
        const char* name;
        std::optional<LONGLONG> filetime;
        std::optional<DWORD> buffer_bytes;
        bool query_fails;
        Instant expected;
    };
    const Case cases[] = {
        {"logon time kept to 100 ns", sim::filetime_of(logon), {}, false, logon},
        {"failed query", sim::filetime_of(logon), {}, true, epoch},
        {"buffer one byte short", sim::filetime_of(logon), 215, false, epoch},
        {"buffer of exactly WTSINFOW", sim::filetime_of(logon), 216, false, logon},
        {"before 1970", 116444736000000000 - 1, {}, false, epoch},
        {"zero", 0, {}, false, epoch},
        {"exactly 1970", 116444736000000000, {}, false, epoch},
        {"beyond the instant range", 0x7FFFFFFFFFFFFFFF, {}, false, epoch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Desktop desktop;
        if (c.filetime) desktop.set_logon_filetime(*c.filetime);
        desktop.set_session_info_size(c.buffer_bytes);
        if (c.query_fails) desktop.fail(sim::Api::WTSQuerySessionInformationW);
        const std::size_t buffers = sim::outstanding_wts_buffers();
        EXPECT_EQ(session_logon_time(), c.expected);
        EXPECT_EQ(sim::outstanding_wts_buffers(), buffers);  // released on every path
    }
}

// The lock state as the session reports it (WTSSessionInfoEx), at any moment: a program
// started behind the lock screen learns it without a lock notification.
TEST(SessionLockState, ReadsTheSessionOrKnowsNothing) {
    struct Case {
        const char* name;
        bool locked;
        bool query_fails;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"unlocked", false, false, false},
        {"locked", true, false, true},
        {"failed query", true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Desktop desktop;
        if (c.locked) desktop.lock();
        if (c.query_fails) desktop.fail(sim::Api::WTSQuerySessionInformationW);
        const std::size_t buffers = sim::outstanding_wts_buffers();
        EXPECT_EQ(session_locked(), c.expected);
        EXPECT_EQ(sim::outstanding_wts_buffers(), buffers);
    }
    sim::Desktop desktop;
    desktop.lock();
    desktop.unlock();
    EXPECT_EQ(session_locked(), false);
    desktop.lock();
    desktop.reboot();  // a new session starts unlocked
    EXPECT_EQ(session_locked(), false);
}

class DeviceNameTest : public ::testing::Test {
protected:
    // A `hostname` on the search path that prints `output` and exits with `code`.
    void install_hostname(const std::string& output, int code) {
        const auto script = dir.path() / "hostname";
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s' '" << output << "'\nexit " << code << "\n";
        out.close();
        ::chmod(script.c_str(), 0755);
    }

    sim::Desktop desktop;
    test::TempDir dir;
    ScopedEnv path{"PATH", dir.path().string()};
};

TEST_F(DeviceNameTest, TakesTheFirstNameThatIsThere) {
    const std::string long_name(100, 'n');
    struct Case {
        const char* name;
        std::optional<std::string> computer_name;
        std::optional<std::pair<std::string, int>> hostname;
        std::string expected;
    };
    const Case cases[] = {
        {"variable, trimmed", "  DESKTOP-42 \t", std::pair<std::string, int>{"from-command", 0}, "DESKTOP-42"},
        {"blank variable: the command", "   ", std::pair<std::string, int>{" from-command\n", 0}, "from-command"},
        {"no variable: the command", std::nullopt, std::pair<std::string, int>{"laptop\n", 0}, "laptop"},
        {"variable that is not text: the command", std::string("bad\xFF"), std::pair<std::string, int>{"laptop", 0},
         "laptop"},
        {"command fails", std::nullopt, std::pair<std::string, int>{"laptop", 1}, "Unknown device"},
        {"command prints blanks", std::nullopt, std::pair<std::string, int>{"  \n ", 0}, "Unknown device"},
        {"command prints no UTF-8", std::nullopt, std::pair<std::string, int>{"caf\xE9", 0}, "Unknown device"},
        {"no command", std::nullopt, std::nullopt, "Unknown device"},
        {"long name cut", long_name, std::nullopt, std::string(80, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "hostname");
        if (c.hostname) install_hostname(c.hostname->first, c.hostname->second);
        ScopedEnv computer_name("COMPUTERNAME", c.computer_name);
        EXPECT_EQ(device_name(), c.expected);
    }
}

TEST_F(DeviceNameTest, ACommandThatCannotStartFallsThrough) {
    install_hostname("laptop", 0);
    ScopedEnv computer_name("COMPUTERNAME", std::nullopt);
    const std::size_t handles = sim::open_handle_count();
    desktop.fail(sim::Api::CreateProcessW, {.error = ERROR_FILE_NOT_FOUND, .times = 1});
    EXPECT_EQ(device_name(), "Unknown device");
    EXPECT_EQ(device_name(), "laptop");
    EXPECT_EQ(sim::open_handle_count(), handles);  // pipes and process handles are closed
}

TEST(SanitizeDeviceName, CutsAtEightyCharacters) {
    const std::string e_acute = "\xC3\xA9";
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {std::string(81, 'x'), std::string(80, 'x')},
        {"  " + std::string(80, 'x') + "  ", std::string(80, 'x')},
        {repeat(e_acute, 50), repeat(e_acute, 50)},  // 100 bytes, 50 characters
        {repeat(e_acute, 81), repeat(e_acute, 80)},
        {"", "Unknown device"},
        {" \t\xE3\x80\x80", "Unknown device"},
        {"Work Laptop", "Work Laptop"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_device_name(c.in), c.out) << c.in;
}

TEST(LocalTz, LooksTheSystemZoneUpExactly) {
    sim::Desktop desktop;
    const struct {
        std::u16string zone;
        const char* expected;
    } cases[] = {
        {u"Europe/Berlin", "Europe/Berlin"},
        {u"America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires"},
        {u"UTC", "UTC"},
        {u"Mars/Olympus_Mons", "UTC"},
        {u"europe/berlin", "UTC"},
        {u"EUROPE/BERLIN", "UTC"},
        {u"", "UTC"},
        {u"Europe/Berl\xD800", "UTC"},
    };
    for (const auto& c : cases) {
        desktop.set_zone(c.zone);
        EXPECT_EQ(local_tz()->name(), c.expected);
    }
    desktop.set_zone(std::string_view("Asia/Tokyo"));
    desktop.fail(sim::Api::CalendarTimeZone);
    EXPECT_EQ(local_tz()->name(), "UTC");
    desktop.clear_failures();
    EXPECT_EQ(local_tz()->name(), "Asia/Tokyo");
}

}  // namespace
}  // namespace dw
