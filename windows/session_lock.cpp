// The lock state from the session's WTSINFOEXW (level 1, SessionFlags).
#include "windows/session_lock.hpp"

#include <cstddef>
#include <cstring>
#include <memory>

#include "winapi/windows.hpp"
#include "winapi/wtsapi32.hpp"  // the extended session information older MinGW-w64 headers lack

namespace dw {
namespace {

struct WtsFreeLockInfo {
    void operator()(WCHAR* p) const { WTSFreeMemory(p); }
};

}  // namespace

std::optional<bool> session_locked() {
    LPWSTR raw = nullptr;
    DWORD bytes = 0;
    const BOOL ok = WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionInfoEx,
                                                &raw, &bytes);
    const std::unique_ptr<WCHAR, WtsFreeLockInfo> buffer(raw);
    if (!ok || !buffer || bytes < sizeof(WTSINFOEXW)) return std::nullopt;
    const auto* base = reinterpret_cast<const BYTE*>(buffer.get());
    DWORD level = 0;
    std::memcpy(&level, base + offsetof(WTSINFOEXW, Level), sizeof level);
    if (level != 1) return std::nullopt;
    LONG flags = 0;
    std::memcpy(&flags, base + offsetof(WTSINFOEXW, Data) + offsetof(WTSINFOEX_LEVEL1_W, SessionFlags), sizeof flags);
    if (flags == WTS_SESSIONSTATE_LOCK) return true;
    if (flags == WTS_SESSIONSTATE_UNLOCK) return false;
    return std::nullopt;
}

}  // namespace dw
