// Session notifications of the stand-in: registered windows get WM_WTSSESSION_CHANGE.
#include "winapi/wtsapi32.hpp"

#include "winapi/session.hpp"
#include "winapi/thread_queue.hpp"

using namespace dw::sim::detail;

namespace {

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
