// The logon time from the session's WTSINFOW.
#include "windows/logon_time.hpp"

#include <cstddef>
#include <cstring>
#include <memory>

#include "windows/filetime.hpp"
#include "winapi/windows.hpp"

namespace dw {
namespace {

struct WtsFree {
    void operator()(WCHAR* p) const { WTSFreeMemory(p); }
};

}  // namespace

Instant session_logon_time() {
    const Instant epoch{};
    LPWSTR raw = nullptr;
    DWORD bytes = 0;
    const BOOL ok = WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionInfo, &raw,
                                                &bytes);
    const std::unique_ptr<WCHAR, WtsFree> buffer(raw);
    if (!ok || !buffer || bytes < sizeof(WTSINFOW)) return epoch;
    LONGLONG logon = 0;
    std::memcpy(&logon, reinterpret_cast<const BYTE*>(buffer.get()) + offsetof(WTSINFOW, LogonTime), sizeof logon);
    if (logon < static_cast<LONGLONG>(kFiletimeUnixEpoch)) return epoch;
    return instant_from_filetime(static_cast<std::uint64_t>(logon)).value_or(epoch);
}

}  // namespace dw
