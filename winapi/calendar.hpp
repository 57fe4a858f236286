// Stand-in for the Windows Runtime calendar's time-zone query, which has no Win32 form:
// on Windows the monitor asks Windows.Globalization.Calendar itself.
#pragma once

#ifndef _WIN32

#include <optional>
#include <string>

namespace dw::winrt {

// The zone identifier a new Calendar reports (the simulated desktop's zone), or nothing
// when the calendar cannot be created.
std::optional<std::u16string> calendar_time_zone();

}  // namespace dw::winrt

#endif  // _WIN32
