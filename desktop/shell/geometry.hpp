// Screen geometry as the shell hands it over: physical pixels for positions, sizes and
// work areas, floating point for the tray icon's rectangle as the tray reports it.
#pragma once

#include <cstdint>
#include <string>

namespace dw {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const PhysicalRect&) const = default;
};

// The tray icon's rectangle, unchecked: any value may be NaN or huge.
struct TrayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const TrayRect&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalRect bounds;
    PhysicalRect work_area;  // the part the task bar and panels leave free
    bool operator==(const Monitor&) const = default;
};

}  // namespace dw
