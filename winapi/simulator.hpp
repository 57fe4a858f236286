// The simulated desktop session behind the Win32 stand-in, and what tests use to drive it.
//
// A `Desktop` is one simulated user session of this process: its processes and their
// version resources, the registry (App Paths entries), windows, the foreground, hooks,
// session notifications, the input and tick counts, the logon time, the time zone and
// the clocks. Creating
// one makes it the session every stand-in call uses until it is destroyed (the previous
// one is then current again); without one, a default session is used. Every method is
// thread-safe. Notifications to this process's windows are sent messages: the call
// returns once each window procedure has answered, on its own thread.
//
// Clocks: in virtual mode (tests) time moves only when told; in host mode (local runs) the
// clocks follow CLOCK_REALTIME, CLOCK_BOOTTIME and CLOCK_MONOTONIC, shifted by the same
// calls and sped up by a rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time.hpp"
#include "winapi/errors.hpp"
#include "winapi/registry.hpp"
#include "winapi/types.hpp"
#include "winapi/user32.hpp"

namespace dw::sim {

namespace detail {
class Session;
}

// Calls that tests can make fail.
enum class Api {
    CreateThread,
    GetModuleHandleW,
    GetProcAddress,  // the looked-up function is missing (as on older systems)
    RegisterClassW,
    CreateWindowExW,
    SetWinEventHook,
    WTSRegisterSessionNotification,
    OpenProcess,
    QueryFullProcessImageNameW,
    GetFileVersionInfoSizeW,
    GetFileVersionInfoW,
    VerQueryValueW,
    GetLastInputInfo,
    WTSQuerySessionInformationW,
    CreateProcessW,
    CalendarTimeZone,  // the Windows Runtime calendar cannot be created
    RegOpenKeyExW,     // the failure's `error` is the call's result
    RegQueryValueExW,
};

struct Failure {
    DWORD error = ERROR_ACCESS_DENIED;  // the last error the failed call leaves
    int times = -1;                     // how many calls fail from now on; -1: all of them
    bool all_ones = false;              // a handle-returning call gives the all-ones value, not NULL
};

// One string of a version resource's StringFileInfo.
struct VersionString {
    WORD language = 0x0409;
    WORD code_page = 0x04B0;
    std::u16string key = u"FileDescription";
    std::u16string value;
    bool nul_terminated = true;  // false: the stored length ends at the last character
};

// The version resource of an executable file.
struct VersionInfo {
    std::vector<std::pair<WORD, WORD>> translations;  // (language, code page)
    std::vector<VersionString> strings;
    std::size_t translation_padding = 0;  // extra bytes in the translation value

    // One translation (en-US, Unicode) with this FileDescription.
    static VersionInfo with_description(std::string_view description);
};

// The registry's two roots the program reads.
enum class RegistryRoot { LocalMachine, CurrentUser };

// One registry value: its type and its bytes as stored.
struct RegistryValue {
    DWORD type = REG_SZ;
    std::vector<BYTE> data;

    // UTF-16 text with its terminating NUL, as REG_SZ and REG_EXPAND_SZ store it.
    static RegistryValue text(std::u16string_view text, DWORD type = REG_SZ);
    static RegistryValue text(std::string_view text, DWORD type = REG_SZ);
};

// Where an executable is registered: "SOFTWARE\Microsoft\Windows\CurrentVersion\App
// Paths\" followed by its file name.
std::string app_paths_key(std::string_view exe_name);

struct EndSessionOptions {
    bool logoff = false;  // a log-off rather than a shutdown (ENDSESSION_LOGOFF)
    bool cancel = false;  // the ending is cancelled after the query
};

struct EndSessionResult {
    std::vector<LRESULT> query_results;  // each window's answer to WM_QUERYENDSESSION
    bool ended = false;                  // WM_ENDSESSION carried TRUE
};

// A process started in the simulated session, with its main window.
struct AppWindow {
    DWORD pid = 0;
    HWND hwnd = nullptr;
};

enum class ClockMode { Virtual, Host };

struct DesktopOptions {
    ClockMode clock = ClockMode::Virtual;
    // Virtual mode: UTC and the interrupt clocks at the start (a Monday noon, an hour
    // after boot); the session was logged on a minute after boot.
    Instant start = Instant(std::chrono::seconds(1772452800));  // 2026-03-02T12:00:00Z
    Nanos uptime = std::chrono::hours(1);
    // The system's time zone; none: "UTC" in virtual mode, the host's zone in host mode.
    std::optional<std::string> zone;
    std::u16string own_image_path = u"C:\\Program Files\\Duskwatch\\Duskwatch.exe";
};

// The clocks as the Win32 calls read them.
struct ClockReading {
    Instant utc;
    ULONGLONG interrupt_time = 0;           // 100 ns units, sleep included
    ULONGLONG unbiased_interrupt_time = 0;  // 100 ns units, awake only
    DWORD tick_count = 0;                   // milliseconds, wraps
};

// What the control tool shows.
// The simulated wall clock as a line over the host's: it read `utc` when the host's read
// `host`, and runs `rate` times as fast since; a rate of 0 stands still (virtual mode).
// Changes only when the clock is moved, set or sped up.
struct ClockLine {
    Instant utc;
    Instant host;
    double rate = 0;
};

struct DesktopState {
    ClockMode clock = ClockMode::Virtual;
    double rate = 1.0;
    ClockReading clocks;
    std::string zone;
    double idle_seconds = 0;
    LONGLONG logon_time = 0;  // FILETIME units
    bool locked = false;
    bool suspended = false;
    DWORD foreground_pid = 0;
    std::string foreground_image;
};

class Desktop {
public:
    Desktop();
    explicit Desktop(DesktopOptions options);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Processes and their executables.
    DWORD own_process_id() const;
    DWORD add_process(std::u16string image_path);
    DWORD add_process(std::string_view image_path);
    void set_access_denied(DWORD pid, bool denied = true);
    void end_process(DWORD pid);
    void set_version_info(std::u16string_view path, const VersionInfo& info);
    void set_version_info(std::string_view path, const VersionInfo& info);
    void remove_version_info(std::string_view path);

    // The registry. Key paths and value names are compared without regard to letter
    // case; an empty value name is the key's default value.
    void set_registry_value(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                            RegistryValue value);
    // The key, its values and every key below it.
    void remove_registry_key(RegistryRoot root, std::string_view key_path);
    // The App Paths entry of an executable ("code.exe"): the default value, REG_SZ.
    void set_app_path(RegistryRoot root, std::string_view exe_name, std::string_view path);
    void remove_app_path(RegistryRoot root, std::string_view exe_name);

    // Windows of other processes and the foreground.
    HWND create_window(DWORD pid);
    // A process with this image path (reused when one exists), its FileDescription when
    // given, and its main window.
    AppWindow launch(std::string_view image_path, std::optional<std::string> description = {});
    // Makes the window the foreground one and raises EVENT_SYSTEM_FOREGROUND.
    void bring_to_front(HWND hwnd);
    void fire_win_event(DWORD event, HWND hwnd, LONG id_object, LONG id_child = CHILDID_SELF);
    HWND foreground_window() const;
    // This process's top-level windows of a class (all classes when empty), oldest first.
    std::vector<HWND> own_windows(std::u16string_view class_name = {}) const;
    // Waits until every thread with a window or hook has handled what was queued for it
    // before this call; false when one did not answer in time.
    bool flush();

    // Messages to this process's windows; nothing for a window that did not answer.
    std::optional<LRESULT> send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    // To every top-level window of this process (message-only windows excluded).
    std::vector<LRESULT> broadcast(UINT message, WPARAM wparam, LPARAM lparam);
    // WM_WTSSESSION_CHANGE to the windows registered for session notifications.
    std::vector<LRESULT> send_session_change(WPARAM code);
    void lock();
    void unlock();
    void suspend();
    // PBT_APMRESUMEAUTOMATIC, then PBT_APMRESUMESUSPEND as after user input.
    void resume();
    // WM_QUERYENDSESSION to every top-level window, then WM_ENDSESSION: TRUE when none
    // refused and the ending is not cancelled.
    EndSessionResult end_session(EndSessionOptions options = {});

    // Input and the tick count.
    void input();  // keyboard or mouse input now
    void set_idle(Nanos idle);
    void set_last_input_tick(DWORD tick);
    void set_tick_count(DWORD tick);

    // The session's logon time (FILETIME units, any value) and the size of the
    // WTSSessionInfo buffer the query hands out (none: the full structure).
    void set_logon_time(Instant logon);
    void set_logon_filetime(LONGLONG filetime);
    void set_session_info_size(std::optional<DWORD> bytes);

    // The zone identifier the Windows Runtime calendar reports (any text).
    void set_zone(std::string_view zone);
    void set_zone(std::u16string zone);

    // Clocks.
    ClockReading clocks() const;
    // Everything moves on: wall, interrupt clocks and tick count.
    void advance(Nanos d);
    // The system sleeps: wall, total interrupt time and tick count move, awake time does not.
    void advance_asleep(Nanos d);
    // suspend(), advance_asleep(d), resume().
    void sleep(Nanos d);
    // The wall clock alone jumps (either way), or is set.
    void jump_wall(Nanos d);
    void set_wall(Instant t);
    // The computer restarts after `downtime`: the interrupt clocks and the tick count start
    // again near zero, and a new session is logged on now.
    void reboot(Nanos downtime = Nanos::zero(), Nanos uptime_after = std::chrono::seconds(30));
    // Host mode only: how fast the clocks run relative to the host's; false otherwise.
    bool set_rate(double rate);
    ClockLine clock_line() const;

    DesktopState state() const;

    // Failures of the next calls.
    void fail(Api api, Failure failure = {});
    void clear_failure(Api api);
    void clear_failures();

    std::shared_ptr<detail::Session> session() const { return session_; }

    // A handle on an existing session that does not change which session is current.
    static std::unique_ptr<Desktop> view(std::shared_ptr<detail::Session> session);

private:
    struct ViewTag {};

public:
    // For `view` only (the tag cannot be named outside).
    Desktop(std::shared_ptr<detail::Session> session, ViewTag);

private:

    std::shared_ptr<detail::Session> session_;
    std::shared_ptr<detail::Session> previous_;
    bool installed_ = false;
};

// Kernel handles open in this process (all sessions).
std::size_t open_handle_count();
// Threads started by CreateThread that have not finished yet, their clean-up included.
std::size_t running_thread_count();
// Buffers handed out by WTSQuerySessionInformationW and not yet freed.
std::size_t outstanding_wts_buffers();

// FILETIME units (100 ns since 1601-01-01) of an instant.
LONGLONG filetime_of(Instant t);

}  // namespace dw::sim
