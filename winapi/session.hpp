// The state of one simulated desktop session, shared by the stand-in's calls and the
// simulator API. Everything in it is guarded by `mutex`; window procedures and hook
// callbacks are always called with the mutex released.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winapi/sim_clock.hpp"
#include "winapi/simulator.hpp"
#include "winapi/user32.hpp"

namespace dw::sim::detail {

struct ProcessEntry {
    DWORD pid = 0;
    DWORD main_thread = 0;
    std::u16string image_path;
    bool access_denied = false;
};

struct WindowEntry {
    HWND hwnd = nullptr;
    DWORD pid = 0;
    DWORD tid = 0;
    WNDPROC proc = nullptr;  // null for windows of other processes
    std::u16string class_name;
    std::u16string title;
    bool top_level = true;
    bool message_only = false;
    bool session_notifications = false;
};

struct ClassEntry {
    std::u16string name;
    HINSTANCE instance = nullptr;
    WNDPROC proc = nullptr;
    ATOM atom = 0;
};

struct HookEntry {
    HWINEVENTHOOK handle = nullptr;
    DWORD event_min = 0;
    DWORD event_max = 0;
    WINEVENTPROC proc = nullptr;
    DWORD process_id = 0;
    DWORD thread_id = 0;
    DWORD flags = 0;
    DWORD owner_tid = 0;
};

// One registry key: its values by lower-case name ("" is the default value).
using RegistryKeyValues = std::map<std::u16string, RegistryValue>;
// Keys by root and lower-case path.
using RegistryKeys = std::map<std::pair<RegistryRoot, std::u16string>, RegistryKeyValues>;

// The module handle of the executable.
inline HINSTANCE executable_module() { return reinterpret_cast<HINSTANCE>(0x00400000); }
inline HMODULE kernel32_module() { return reinterpret_cast<HMODULE>(0x7FF800000000); }
inline HMODULE kernelbase_module() { return reinterpret_cast<HMODULE>(0x7FF810000000); }

class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(const DesktopOptions& options);

    bool closed() const { return closed_.load(); }
    void close() { closed_.store(true); }

    // A thread ended or moved to another session: its windows and hooks go.
    void forget_thread(DWORD tid);

    // The failure set for `api`, used up by one; sets the thread's last error.
    std::optional<Failure> take_failure(Api api);

    // Caller holds `mutex`.
    WindowEntry* find_window(HWND hwnd);
    DWORD tick_count() const;
    ClockReading clock_reading() const;
    DWORD allocate_pid();
    DWORD allocate_thread_id();

    mutable std::mutex mutex;
    DWORD own_pid = 0;
    DWORD session_id = 1;
    std::map<DWORD, ProcessEntry> processes;
    std::vector<WindowEntry> windows;  // creation order
    std::vector<ClassEntry> classes;
    std::vector<HookEntry> hooks;
    HWND foreground = nullptr;
    std::map<std::u16string, std::vector<BYTE>> version_resources;  // key: path_key()
    RegistryKeys registry;
    std::map<Api, Failure> failures;
    bool locked = false;
    bool suspended = false;
    SimClock clock;
    std::int64_t tick_offset_ms = 0;  // tick count = total milliseconds + offset, mod 2^32
    DWORD last_input_tick = 0;
    LONGLONG logon_filetime = 0;
    std::optional<DWORD> session_info_size;
    std::u16string zone;

private:
    std::atomic<bool> closed_{false};
    DWORD next_pid_ = 1000;
    DWORD next_thread_id_ = 0x40000000;  // above any Linux thread id, so never one of ours
};

// Windows compares file paths without regard to letter case.
std::u16string path_key(std::u16string_view path);

// The installed session, or the process's default one.
std::shared_ptr<Session> current_session();
// Makes `session` current (nullptr: the default again); returns the one it replaces.
std::shared_ptr<Session> install_session(std::shared_ptr<Session> session);

LRESULT call_window_proc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// Sends a message to a window of this process and waits for the answer on the window's
// thread (directly when it is the calling thread); nothing when no procedure answered.
std::optional<LRESULT> send_to_window(const std::shared_ptr<Session>& session, HWND hwnd, UINT message,
                                      WPARAM wparam, LPARAM lparam);

// Raises a WinEvent: queued to every hook thread whose filter takes it.
void raise_win_event(const std::shared_ptr<Session>& session, DWORD event, HWND hwnd, LONG id_object,
                     LONG id_child);

HWND allocate_window_handle();
HWINEVENTHOOK allocate_hook_handle();

}  // namespace dw::sim::detail
