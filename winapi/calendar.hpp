// The Windows Runtime calendar's time-zone query, which has no Win32 form.
//
// On Windows: the names of Windows.Globalization that MinGW-w64 has no header for, in
// the Runtime's binary interface (the class name and the two interfaces the query walks).
// Elsewhere: the stand-in's answer from the simulated desktop.
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

namespace dw::winrt {

inline constexpr wchar_t kCalendarClass[] = L"Windows.Globalization.Calendar";

// Windows.Globalization.ICalendar; nothing of it is called beyond IInspectable.
inline constexpr IID kIidCalendar = {0xca30221d, 0x86d9, 0x40fb, {0xa2, 0x6b, 0xd4, 0x4e, 0xb7, 0xcf, 0x08, 0xea}};

// Windows.Globalization.ITimeZoneOnCalendar, in vtable order.
inline constexpr IID kIidTimeZoneOnCalendar = {
    0xbb3c25e5, 0x46cf, 0x4317, {0xa3, 0xf5, 0x02, 0x62, 0x1a, 0xd5, 0x44, 0x78}};
struct ITimeZoneOnCalendar : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetTimeZone(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ChangeTimeZone(HSTRING time_zone_id) = 0;
    virtual HRESULT STDMETHODCALLTYPE TimeZoneAsFullString(HSTRING* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE TimeZoneAsString(INT32 ideal_length, HSTRING* result) = 0;
};

}  // namespace dw::winrt

#else

#include <optional>
#include <string>

namespace dw::winrt {

// The zone identifier a new Calendar reports (the simulated desktop's zone), or nothing
// when the calendar cannot be created.
std::optional<std::u16string> calendar_time_zone();

}  // namespace dw::winrt

#endif  // _WIN32
