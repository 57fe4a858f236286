// Idle time from the last input tick.
#include "windows/idle.hpp"

#include "winapi/windows.hpp"

namespace dw {

IdleSource make_idle_source() { return IdleSource(&idle_seconds); }

std::optional<double> idle_seconds() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof(LASTINPUTINFO);
    if (!GetLastInputInfo(&info)) return std::nullopt;
    const DWORD elapsed = static_cast<DWORD>(GetTickCount() - info.dwTime);
    return static_cast<double>(elapsed) / 1000.0;
}

}  // namespace dw
