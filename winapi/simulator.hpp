// The simulated desktop session behind the Win32 stand-in, and what tests use to drive it.
//
// A `Desktop` is one simulated user session of this process: its processes and their
// version resources, windows, the foreground, hooks and session notifications. Creating
// one makes it the session every stand-in call uses until it is destroyed (the previous
// one is then current again); without one, a default session is used. Every method is
// thread-safe. Notifications to this process's windows are sent messages: the call
// returns once each window procedure has answered, on its own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "winapi/errors.hpp"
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
    RegisterClassW,
    CreateWindowExW,
    SetWinEventHook,
    WTSRegisterSessionNotification,
    OpenProcess,
    QueryFullProcessImageNameW,
    GetFileVersionInfoSizeW,
    GetFileVersionInfoW,
    VerQueryValueW,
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

struct DesktopOptions {
    std::u16string own_image_path = u"C:\\Program Files\\Duskwatch\\Duskwatch.exe";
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

    // Failures of the next calls.
    void fail(Api api, Failure failure = {});
    void clear_failure(Api api);
    void clear_failures();

    std::shared_ptr<detail::Session> session() const { return session_; }

private:
    std::shared_ptr<detail::Session> session_;
    std::shared_ptr<detail::Session> previous_;
};

// Kernel handles open in this process (all sessions).
std::size_t open_handle_count();

}  // namespace dw::sim
