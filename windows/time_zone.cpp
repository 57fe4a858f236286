// The system zone's IANA name comes from the Windows Runtime calendar (the stand-in's
// simulated zone elsewhere) and is looked up exactly in the time-zone database.
#include "windows/time_zone.hpp"

#include <optional>
#include <string>

#include "core/unicode.hpp"
#include "winapi/windows.hpp"

#ifdef _WIN32
#include <winrt/Windows.Globalization.h>
#endif

namespace dw {
namespace {

std::optional<std::u16string> calendar_zone_id() {
#ifdef _WIN32
    // C++/WinRT activates the class on any thread, joining the process's multithreaded
    // apartment when the thread has not initialised the runtime itself.
    try {
        winrt::Windows::Globalization::Calendar calendar;
        const winrt::hstring id = calendar.GetTimeZone();
        return std::u16string(reinterpret_cast<const char16_t*>(id.c_str()), id.size());
    } catch (...) {
        return std::nullopt;
    }
#else
    return winrt::calendar_time_zone();
#endif
}

}  // namespace

const date::time_zone* find_time_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        const date::time_zone* zone = date::locate_zone(name);
        // The lookup must not forgive letter case.
        return zone && zone->name() == name ? zone : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

const date::time_zone* utc_time_zone() {
    static const date::time_zone* const utc = [] {
        const date::time_zone* zone = find_time_zone("UTC");
        return zone ? zone : find_time_zone("Etc/UTC");
    }();
    return utc;
}

const date::time_zone* local_tz() {
    if (auto id = calendar_zone_id()) {
        if (const date::time_zone* zone = find_time_zone(utf16_to_utf8_lossy(*id))) return zone;
    }
    return utc_time_zone();
}

}  // namespace dw
