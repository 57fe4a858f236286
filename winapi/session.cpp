// Session bookkeeping, the current-session slot, and message and WinEvent delivery.
#include "winapi/session.hpp"

#include <unistd.h>

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/time.hpp"
#include "core/unicode.hpp"
#include "winapi/control_protocol.hpp"
#include "winapi/control_server.hpp"
#include "winapi/processes.hpp"
#include "winapi/thread_queue.hpp"

namespace dw::sim::detail {
namespace {

// How long a sent message waits for a window thread that does not pump; only a hung
// test ever reaches it.
constexpr std::chrono::seconds kSendTimeout{10};

struct Slot {
    std::mutex mutex;
    std::shared_ptr<Session> installed;
    std::shared_ptr<Session> fallback;
};

Slot& slot() {
    static Slot s;
    return s;
}

std::atomic<std::uintptr_t> next_window{0x10010};

std::string host_zone_name() {
    try {
        return date::current_zone()->name();
    } catch (const std::exception&) {
        return "UTC";
    }
}

std::u16string initial_zone(const DesktopOptions& options) {
    if (options.zone) return utf8_to_utf16(*options.zone);
    return utf8_to_utf16(options.clock == ClockMode::Host ? host_zone_name() : "UTC");
}
std::atomic<std::uintptr_t> next_hook{0x20010};

}  // namespace

Session::Session(const DesktopOptions& options)
    : clock(options.clock, options.start, options.uptime), zone(initial_zone(options)) {
    const SimClock::Reading now = clock.now();
    last_input_tick = tick_count();
    logon_filetime = filetime_of(now.utc - now.total + std::min<Nanos>(now.total, std::chrono::minutes(1)));
    own_pid = static_cast<DWORD>(::getpid());
    ProcessEntry self;
    self.pid = own_pid;
    self.main_thread = GetCurrentThreadId();
    self.image_path = options.own_image_path;
    processes.emplace(own_pid, std::move(self));
}

void Session::forget_thread(DWORD tid) {
    std::lock_guard lock(mutex);
    std::erase_if(hooks, [&](const HookEntry& h) { return h.owner_tid == tid; });
    std::erase_if(windows, [&](const WindowEntry& w) {
        const bool gone = w.proc != nullptr && w.tid == tid;
        if (gone && foreground == w.hwnd) foreground = nullptr;
        return gone;
    });
}

std::optional<Failure> Session::take_failure(Api api) {
    std::optional<Failure> result;
    {
        std::lock_guard lock(mutex);
        auto it = failures.find(api);
        if (it == failures.end()) return std::nullopt;
        result = it->second;
        if (it->second.times > 0 && --it->second.times == 0) failures.erase(it);
    }
    SetLastError(result->error);
    return result;
}

WindowEntry* Session::find_window(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowEntry& w) { return w.hwnd == hwnd; });
    return it == windows.end() ? nullptr : &*it;
}

DWORD Session::tick_count() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().total).count();
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms + tick_offset_ms));
}

ClockReading Session::clock_reading() const {
    const SimClock::Reading now = clock.now();
    ClockReading r;
    r.utc = now.utc;
    r.interrupt_time = static_cast<ULONGLONG>(now.total.count() / 100);
    r.unbiased_interrupt_time = static_cast<ULONGLONG>(now.awake.count() / 100);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.total).count();
    r.tick_count = static_cast<DWORD>(static_cast<std::uint64_t>(ms + tick_offset_ms));
    return r;
}

DWORD Session::allocate_pid() {
    for (;;) {
        const DWORD pid = next_pid_;
        next_pid_ += 4;
        if (pid != own_pid && pid != 0 && !processes.contains(pid)) return pid;
    }
}

DWORD Session::allocate_thread_id() {
    const DWORD tid = next_thread_id_;
    next_thread_id_ += 4;
    return tid;
}

std::u16string path_key(std::u16string_view path) {
    std::u16string key(path);
    for (char16_t& c : key) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return key;
}

std::shared_ptr<Session> current_session() {
    Slot& s = slot();
    std::shared_ptr<Session> created;
    {
        std::lock_guard lock(s.mutex);
        if (s.installed) return s.installed;
        if (s.fallback) return s.fallback;
        DesktopOptions options;
        options.clock = ClockMode::Host;
        if (const char* zone = std::getenv(kStartZoneVariable); zone && *zone) options.zone = zone;
        s.fallback = std::make_shared<Session>(options);
        created = s.fallback;
        if (const char* wall = std::getenv(kStartWallVariable); wall && *wall) {
            if (auto t = parse_rfc3339(wall)) {
                std::lock_guard session_lock(created->mutex);
                created->clock.set_wall(*t);
            }
        }
    }
    // The process's own session is the one a local run drives through the control tool.
    start_default_control_server(created);
    return created;
}

std::shared_ptr<Session> install_session(std::shared_ptr<Session> session) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.installed, std::move(session));
}

LRESULT call_window_proc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (!proc) return 0;
    try {
        return proc(hwnd, message, wparam, lparam);
    } catch (...) {
        // A window procedure must not throw; the stand-in keeps the thread alive anyway.
        return 0;
    }
}

std::optional<LRESULT> send_to_window(const std::shared_ptr<Session>& session, HWND hwnd, UINT message,
                                      WPARAM wparam, LPARAM lparam) {
    DWORD tid = 0;
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(session->mutex);
        const WindowEntry* w = session->find_window(hwnd);
        if (!w || !w->proc) return std::nullopt;
        tid = w->tid;
        proc = w->proc;
    }
    if (tid == GetCurrentThreadId()) return call_window_proc(proc, hwnd, message, wparam, lparam);
    auto queue = find_queue(tid);
    if (!queue) return std::nullopt;
    QueueItem item;
    item.kind = QueueItem::Kind::Sent;
    item.msg.hwnd = hwnd;
    item.msg.message = message;
    item.msg.wParam = wparam;
    item.msg.lParam = lparam;
    item.reply = std::make_shared<Reply>();
    item.session = session;
    auto reply = item.reply;
    if (!queue->push(std::move(item))) return std::nullopt;
    return reply->wait(kSendTimeout);
}

void raise_win_event(const std::shared_ptr<Session>& session, DWORD event, HWND hwnd, LONG id_object,
                     LONG id_child) {
    std::vector<std::pair<DWORD, HWINEVENTHOOK>> targets;
    DWORD event_thread = 0;
    {
        std::lock_guard lock(session->mutex);
        DWORD pid = 0;
        if (const WindowEntry* w = session->find_window(hwnd)) {
            pid = w->pid;
            event_thread = w->tid;
        }
        for (const HookEntry& h : session->hooks) {
            if (event < h.event_min || event > h.event_max) continue;
            if (h.process_id != 0 && h.process_id != pid) continue;
            if (h.thread_id != 0 && h.thread_id != event_thread) continue;
            if ((h.flags & WINEVENT_SKIPOWNPROCESS) && pid == session->own_pid) continue;
            if ((h.flags & WINEVENT_SKIPOWNTHREAD) && event_thread == h.owner_tid) continue;
            targets.emplace_back(h.owner_tid, h.handle);
        }
    }
    for (const auto& [tid, hook] : targets) {
        auto queue = find_queue(tid);
        if (!queue) continue;
        QueueItem item;
        item.kind = QueueItem::Kind::WinEvent;
        item.session = session;
        item.hook = hook;
        item.event = event;
        item.msg.hwnd = hwnd;
        item.id_object = id_object;
        item.id_child = id_child;
        item.event_thread = event_thread;
        queue->push(std::move(item));
    }
}

HWND allocate_window_handle() { return reinterpret_cast<HWND>(next_window.fetch_add(2)); }
HWINEVENTHOOK allocate_hook_handle() { return reinterpret_cast<HWINEVENTHOOK>(next_hook.fetch_add(2)); }

}  // namespace dw::sim::detail
