// Session notifications of the stand-in: registered windows get WM_WTSSESSION_CHANGE.
// The session queries answer from the simulated session (logon time, lock state).
#include "winapi/wtsapi32.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"

using namespace dw::sim::detail;

namespace {

// Buffers handed out by the session query, until WTSFreeMemory.
struct WtsBuffers {
    std::mutex mutex;
    std::map<void*, std::unique_ptr<BYTE[]>> live;
};

WtsBuffers& wts_buffers() {
    static WtsBuffers b;
    return b;
}

LPWSTR hand_out(const void* data, std::size_t bytes) {
    auto buffer = std::make_unique<BYTE[]>(bytes == 0 ? 1 : bytes);
    if (bytes > 0) std::memcpy(buffer.get(), data, bytes);
    void* p = buffer.get();
    std::lock_guard lock(wts_buffers().mutex);
    wts_buffers().live.emplace(p, std::move(buffer));
    return static_cast<LPWSTR>(p);
}

void copy_text(WCHAR* out, std::size_t capacity, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = u'\0';
}

BOOL set_registration(HWND hwnd, bool registered) {
    auto session = session_for_thread();
    std::lock_guard lock(session->mutex);
    WindowEntry* w = session->find_window(hwnd);
    if (!w || !w->proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    w->session_notifications = registered;
    return TRUE;
}

}  // namespace

BOOL WINAPI WTSRegisterSessionNotification(HWND hwnd, DWORD flags) {
    if (session_for_thread()->take_failure(dw::sim::Api::WTSRegisterSessionNotification)) return FALSE;
    if (flags != NOTIFY_FOR_THIS_SESSION && flags != NOTIFY_FOR_ALL_SESSIONS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return set_registration(hwnd, true);
}

BOOL WINAPI WTSUnRegisterSessionNotification(HWND hwnd) { return set_registration(hwnd, false); }

BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD session_id, WTS_INFO_CLASS info_class, LPWSTR* buffer,
                                        DWORD* bytes) {
    auto session = session_for_thread();
    if (session->take_failure(dw::sim::Api::WTSQuerySessionInformationW)) return FALSE;
    if (server != WTS_CURRENT_SERVER_HANDLE || !buffer || !bytes ||
        (session_id != WTS_CURRENT_SESSION && session_id != session->session_id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(session->mutex);
    if (info_class == WTSSessionId) {
        *buffer = hand_out(&session->session_id, sizeof(DWORD));
        *bytes = sizeof(DWORD);
        return TRUE;
    }
    if (info_class == WTSSessionInfoEx) {
        WTSINFOEXW info{};
        info.Level = 1;
        WTSINFOEX_LEVEL1_W& level1 = info.Data.WTSInfoExLevel1;
        level1.SessionId = session->session_id;
        level1.SessionState = WTSActive;
        level1.SessionFlags = session->locked ? WTS_SESSIONSTATE_LOCK : WTS_SESSIONSTATE_UNLOCK;
        copy_text(level1.WinStationName, WINSTATIONNAME_LENGTH + 1, u"Console");
        copy_text(level1.UserName, USERNAME_LENGTH + 1, u"user");
        copy_text(level1.DomainName, DOMAIN_LENGTH + 1, u"DESKTOP");
        level1.LogonTime.QuadPart = session->logon_filetime;
        level1.ConnectTime.QuadPart = session->logon_filetime;
        level1.CurrentTime.QuadPart = dw::sim::filetime_of(session->clock.now().utc);
        *buffer = hand_out(&info, sizeof info);
        *bytes = sizeof info;
        return TRUE;
    }
    if (info_class != WTSSessionInfo) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    WTSINFOW info{};
    info.State = WTSActive;
    info.SessionId = session->session_id;
    copy_text(info.WinStationName, WINSTATIONNAME_LENGTH, u"Console");
    copy_text(info.Domain, DOMAIN_LENGTH, u"DESKTOP");
    copy_text(info.UserName, USERNAME_LENGTH + 1, u"user");
    info.LogonTime.QuadPart = session->logon_filetime;
    info.ConnectTime.QuadPart = session->logon_filetime;
    info.CurrentTime.QuadPart = dw::sim::filetime_of(session->clock.now().utc);
    const DWORD size = session->session_info_size.value_or(sizeof info);
    // A shorter buffer holds the start of the structure; a longer one zeros after it.
    std::vector<BYTE> data(size, 0);
    std::memcpy(data.data(), &info, std::min<std::size_t>(size, sizeof info));
    *buffer = hand_out(data.data(), data.size());
    *bytes = size;
    return TRUE;
}

void WINAPI WTSFreeMemory(PVOID memory) {
    std::unique_ptr<BYTE[]> freed;
    std::lock_guard lock(wts_buffers().mutex);
    auto it = wts_buffers().live.find(memory);
    if (it == wts_buffers().live.end()) return;
    freed = std::move(it->second);
    wts_buffers().live.erase(it);
}

namespace dw::sim {
std::size_t outstanding_wts_buffers() {
    std::lock_guard lock(wts_buffers().mutex);
    return wts_buffers().live.size();
}
}  // namespace dw::sim
