// The Desktop facade over a simulated session.
#include "winapi/simulator.hpp"

#include <algorithm>

#include "core/unicode.hpp"
#include "winapi/handle_table.hpp"
#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"
#include "winapi/version_resource.hpp"
#include "winapi/wtsapi32.hpp"

namespace dw::sim {

using detail::Session;
using detail::WindowEntry;

VersionInfo VersionInfo::with_description(std::string_view description) {
    VersionInfo info;
    info.translations.emplace_back(0x0409, 0x04B0);
    VersionString s;
    s.value = utf8_to_utf16(description);
    info.strings.push_back(std::move(s));
    return info;
}

RegistryValue RegistryValue::text(std::u16string_view text, DWORD type) {
    RegistryValue v;
    v.type = type;
    v.data.resize((text.size() + 1) * sizeof(char16_t));
    for (std::size_t i = 0; i < text.size(); ++i) {
        v.data[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        v.data[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return v;
}

RegistryValue RegistryValue::text(std::string_view text, DWORD type) {
    return RegistryValue::text(std::u16string_view(utf8_to_utf16(text)), type);
}

std::string app_paths_key(std::string_view exe_name) {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + std::string(exe_name);
}

namespace {

// The stored form of a key path: lower case, without outer backslashes.
std::u16string registry_path(std::string_view key_path) {
    std::u16string path = detail::path_key(utf8_to_utf16(key_path));
    while (!path.empty() && path.front() == u'\\') path.erase(path.begin());
    while (!path.empty() && path.back() == u'\\') path.pop_back();
    return path;
}

}  // namespace

Desktop::Desktop() : Desktop(DesktopOptions{}) {}

Desktop::Desktop(DesktopOptions options) : session_(std::make_shared<Session>(options)), installed_(true) {
    previous_ = detail::install_session(session_);
}

Desktop::Desktop(std::shared_ptr<detail::Session> session, ViewTag) : session_(std::move(session)) {}

std::unique_ptr<Desktop> Desktop::view(std::shared_ptr<detail::Session> session) {
    return std::make_unique<Desktop>(std::move(session), ViewTag{});
}

Desktop::~Desktop() {
    if (!installed_) return;
    session_->close();
    auto replaced = detail::install_session(previous_);
    if (replaced != session_) detail::install_session(std::move(replaced));  // not ours: leave it
}

LONGLONG filetime_of(Instant t) {
    constexpr LONGLONG kUnixEpoch = 116444736000000000;  // 1970-01-01 in 100 ns units since 1601
    const auto units = std::chrono::floor<std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>>(t.time_since_epoch());
    return std::max<LONGLONG>(0, units.count() + kUnixEpoch);
}

DWORD Desktop::own_process_id() const { return session_->own_pid; }

DWORD Desktop::add_process(std::u16string image_path) {
    std::lock_guard lock(session_->mutex);
    detail::ProcessEntry p;
    p.pid = session_->allocate_pid();
    p.main_thread = session_->allocate_thread_id();
    p.image_path = std::move(image_path);
    const DWORD pid = p.pid;
    session_->processes.emplace(pid, std::move(p));
    return pid;
}

DWORD Desktop::add_process(std::string_view image_path) { return add_process(utf8_to_utf16(image_path)); }

void Desktop::set_access_denied(DWORD pid, bool denied) {
    std::lock_guard lock(session_->mutex);
    if (auto it = session_->processes.find(pid); it != session_->processes.end()) it->second.access_denied = denied;
}

void Desktop::end_process(DWORD pid) {
    if (pid == session_->own_pid) return;
    std::lock_guard lock(session_->mutex);
    session_->processes.erase(pid);
    std::erase_if(session_->windows, [&](const WindowEntry& w) {
        const bool gone = w.pid == pid;
        if (gone && session_->foreground == w.hwnd) session_->foreground = nullptr;
        return gone;
    });
}

void Desktop::set_version_info(std::u16string_view path, const VersionInfo& info) {
    auto bytes = detail::build_version_resource(info);
    std::lock_guard lock(session_->mutex);
    session_->version_resources[detail::path_key(path)] = std::move(bytes);
}

void Desktop::set_version_info(std::string_view path, const VersionInfo& info) {
    set_version_info(std::u16string_view(utf8_to_utf16(path)), info);
}

void Desktop::remove_version_info(std::string_view path) {
    std::lock_guard lock(session_->mutex);
    session_->version_resources.erase(detail::path_key(utf8_to_utf16(path)));
}

void Desktop::set_registry_value(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                                 RegistryValue value) {
    const auto name = detail::path_key(utf8_to_utf16(value_name));
    std::lock_guard lock(session_->mutex);
    session_->registry[{root, registry_path(key_path)}][name] = std::move(value);
}

void Desktop::remove_registry_key(RegistryRoot root, std::string_view key_path) {
    const std::u16string path = registry_path(key_path);
    std::lock_guard lock(session_->mutex);
    std::erase_if(session_->registry, [&](const auto& entry) {
        const auto& [key_root, key] = entry.first;
        return key_root == root &&
               (key == path || (key.size() > path.size() && key.starts_with(path) && key[path.size()] == u'\\'));
    });
}

void Desktop::set_app_path(RegistryRoot root, std::string_view exe_name, std::string_view path) {
    set_registry_value(root, app_paths_key(exe_name), "", RegistryValue::text(path));
}

void Desktop::remove_app_path(RegistryRoot root, std::string_view exe_name) {
    remove_registry_key(root, app_paths_key(exe_name));
}

HWND Desktop::create_window(DWORD pid) {
    std::lock_guard lock(session_->mutex);
    WindowEntry w;
    w.hwnd = detail::allocate_window_handle();
    w.pid = pid;
    auto it = session_->processes.find(pid);
    w.tid = it != session_->processes.end() ? it->second.main_thread : session_->allocate_thread_id();
    session_->windows.push_back(w);
    return w.hwnd;
}

AppWindow Desktop::launch(std::string_view image_path, std::optional<std::string> description) {
    const std::u16string path = utf8_to_utf16(image_path);
    AppWindow app;
    {
        std::lock_guard lock(session_->mutex);
        for (const auto& [pid, p] : session_->processes) {
            if (pid != session_->own_pid && p.image_path == path) app.pid = pid;
        }
        if (app.pid) {
            for (const WindowEntry& w : session_->windows) {
                if (w.pid == app.pid && w.top_level) {
                    app.hwnd = w.hwnd;
                    break;
                }
            }
        }
    }
    if (!app.pid) app.pid = add_process(path);
    if (!app.hwnd) app.hwnd = create_window(app.pid);
    if (description) set_version_info(std::u16string_view(path), VersionInfo::with_description(*description));
    return app;
}

void Desktop::bring_to_front(HWND hwnd) {
    {
        std::lock_guard lock(session_->mutex);
        session_->foreground = hwnd;
    }
    detail::raise_win_event(session_, EVENT_SYSTEM_FOREGROUND, hwnd, OBJID_WINDOW, CHILDID_SELF);
}

void Desktop::fire_win_event(DWORD event, HWND hwnd, LONG id_object, LONG id_child) {
    detail::raise_win_event(session_, event, hwnd, id_object, id_child);
}

HWND Desktop::foreground_window() const {
    std::lock_guard lock(session_->mutex);
    return session_->foreground;
}

std::vector<HWND> Desktop::own_windows(std::u16string_view class_name) const {
    std::vector<HWND> out;
    std::lock_guard lock(session_->mutex);
    for (const WindowEntry& w : session_->windows) {
        if (!w.proc || !w.top_level) continue;
        if (!class_name.empty() && detail::path_key(w.class_name) != detail::path_key(class_name)) continue;
        out.push_back(w.hwnd);
    }
    return out;
}

bool Desktop::flush() {
    std::vector<DWORD> threads;
    {
        std::lock_guard lock(session_->mutex);
        for (const WindowEntry& w : session_->windows) {
            if (w.proc) threads.push_back(w.tid);
        }
        for (const auto& h : session_->hooks) threads.push_back(h.owner_tid);
    }
    std::sort(threads.begin(), threads.end());
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    bool all = true;
    for (DWORD tid : threads) {
        if (tid == GetCurrentThreadId()) continue;
        auto queue = detail::find_queue(tid);
        if (!queue) continue;
        detail::QueueItem item;
        item.kind = detail::QueueItem::Kind::Flush;
        item.reply = std::make_shared<detail::Reply>();
        auto reply = item.reply;
        if (!queue->push(std::move(item))) continue;
        all = reply->wait(std::chrono::seconds(10)).has_value() && all;
    }
    return all;
}

std::optional<LRESULT> Desktop::send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return detail::send_to_window(session_, hwnd, message, wparam, lparam);
}

std::vector<LRESULT> Desktop::broadcast(UINT message, WPARAM wparam, LPARAM lparam) {
    std::vector<HWND> targets;
    {
        std::lock_guard lock(session_->mutex);
        for (const WindowEntry& w : session_->windows) {
            if (w.proc && w.top_level) targets.push_back(w.hwnd);
        }
    }
    std::vector<LRESULT> results;
    for (HWND hwnd : targets) {
        if (auto r = detail::send_to_window(session_, hwnd, message, wparam, lparam)) results.push_back(*r);
    }
    return results;
}

std::vector<LRESULT> Desktop::send_session_change(WPARAM code) {
    std::vector<HWND> targets;
    {
        std::lock_guard lock(session_->mutex);
        for (const WindowEntry& w : session_->windows) {
            if (w.proc && w.session_notifications) targets.push_back(w.hwnd);
        }
    }
    std::vector<LRESULT> results;
    for (HWND hwnd : targets) {
        const auto lparam = static_cast<LPARAM>(session_->session_id);
        if (auto r = detail::send_to_window(session_, hwnd, WM_WTSSESSION_CHANGE, code, lparam)) results.push_back(*r);
    }
    return results;
}

void Desktop::lock() {
    {
        std::lock_guard lock(session_->mutex);
        session_->locked = true;
    }
    send_session_change(WTS_SESSION_LOCK);
}

void Desktop::unlock() {
    {
        std::lock_guard lock(session_->mutex);
        session_->locked = false;
    }
    send_session_change(WTS_SESSION_UNLOCK);
}

void Desktop::suspend() {
    {
        std::lock_guard lock(session_->mutex);
        session_->suspended = true;
    }
    broadcast(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
}

void Desktop::resume() {
    {
        std::lock_guard lock(session_->mutex);
        session_->suspended = false;
    }
    broadcast(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    broadcast(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
}

EndSessionResult Desktop::end_session(EndSessionOptions options) {
    const LPARAM reason = options.logoff ? ENDSESSION_LOGOFF : 0;
    EndSessionResult result;
    result.query_results = broadcast(WM_QUERYENDSESSION, 0, reason);
    const bool refused = std::any_of(result.query_results.begin(), result.query_results.end(),
                                     [](LRESULT r) { return r == FALSE; });
    result.ended = !options.cancel && !refused;
    broadcast(WM_ENDSESSION, result.ended ? TRUE : FALSE, reason);
    return result;
}

void Desktop::input() {
    std::lock_guard lock(session_->mutex);
    session_->last_input_tick = session_->tick_count();
}

void Desktop::set_idle(Nanos idle) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(idle, Nanos::zero())).count();
    std::lock_guard lock(session_->mutex);
    session_->last_input_tick = static_cast<DWORD>(session_->tick_count() - static_cast<std::uint64_t>(ms));
}

void Desktop::set_last_input_tick(DWORD tick) {
    std::lock_guard lock(session_->mutex);
    session_->last_input_tick = tick;
}

void Desktop::set_tick_count(DWORD tick) {
    std::lock_guard lock(session_->mutex);
    session_->tick_offset_ms += static_cast<std::int64_t>(tick) - static_cast<std::int64_t>(session_->tick_count());
}

void Desktop::set_logon_time(Instant logon) { set_logon_filetime(filetime_of(logon)); }

void Desktop::set_logon_filetime(LONGLONG filetime) {
    std::lock_guard lock(session_->mutex);
    session_->logon_filetime = filetime;
}

void Desktop::set_session_info_size(std::optional<DWORD> bytes) {
    std::lock_guard lock(session_->mutex);
    session_->session_info_size = bytes;
}

void Desktop::set_zone(std::string_view zone) { set_zone(utf8_to_utf16(zone)); }

void Desktop::set_zone(std::u16string zone) {
    std::lock_guard lock(session_->mutex);
    session_->zone = std::move(zone);
}

ClockReading Desktop::clocks() const {
    std::lock_guard lock(session_->mutex);
    return session_->clock_reading();
}

void Desktop::advance(Nanos d) {
    std::lock_guard lock(session_->mutex);
    session_->clock.advance(d);
}

void Desktop::advance_asleep(Nanos d) {
    std::lock_guard lock(session_->mutex);
    session_->clock.advance_asleep(d);
}

void Desktop::sleep(Nanos d) {
    suspend();
    advance_asleep(d);
    resume();
}

void Desktop::jump_wall(Nanos d) {
    std::lock_guard lock(session_->mutex);
    session_->clock.jump_wall(d);
}

void Desktop::set_wall(Instant t) {
    std::lock_guard lock(session_->mutex);
    session_->clock.set_wall(t);
}

void Desktop::reboot(Nanos downtime, Nanos uptime_after) {
    std::lock_guard lock(session_->mutex);
    session_->clock.advance_asleep(downtime);
    session_->clock.restart(uptime_after);
    session_->tick_offset_ms = 0;
    session_->last_input_tick = session_->tick_count();
    session_->logon_filetime = filetime_of(session_->clock.now().utc);
    session_->locked = false;
    session_->suspended = false;
}

bool Desktop::set_rate(double rate) {
    std::lock_guard lock(session_->mutex);
    return session_->clock.set_rate(rate);
}

ClockLine Desktop::clock_line() const {
    std::lock_guard lock(session_->mutex);
    const auto& clock = session_->clock;
    if (clock.mode() == ClockMode::Virtual) return {clock.base_utc(), Instant{}, 0.0};
    return {clock.base_utc(), clock.host_anchor(), clock.rate()};
}

DesktopState Desktop::state() const {
    std::lock_guard lock(session_->mutex);
    DesktopState st;
    st.clock = session_->clock.mode();
    st.rate = session_->clock.rate();
    st.clocks = session_->clock_reading();
    st.zone = utf16_to_utf8_lossy(session_->zone);
    st.idle_seconds = static_cast<DWORD>(st.clocks.tick_count - session_->last_input_tick) / 1000.0;
    st.logon_time = session_->logon_filetime;
    st.locked = session_->locked;
    st.suspended = session_->suspended;
    if (const WindowEntry* w = session_->find_window(session_->foreground)) {
        st.foreground_pid = w->pid;
        if (auto it = session_->processes.find(w->pid); it != session_->processes.end()) {
            st.foreground_image = utf16_to_utf8_lossy(it->second.image_path);
        }
    }
    return st;
}

void Desktop::fail(Api api, Failure failure) {
    std::lock_guard lock(session_->mutex);
    if (failure.times == 0) {
        session_->failures.erase(api);
    } else {
        session_->failures[api] = failure;
    }
}

void Desktop::clear_failure(Api api) {
    std::lock_guard lock(session_->mutex);
    session_->failures.erase(api);
}

void Desktop::clear_failures() {
    std::lock_guard lock(session_->mutex);
    session_->failures.clear();
}

std::size_t open_handle_count() { return detail::open_handle_count(); }

}  // namespace dw::sim
