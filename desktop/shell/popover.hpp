// Where the popover goes: centred on the tray icon, above it when there is room, and then
// pulled into the work area of the monitor under it.
//
// The sums are done in 64 bits and clamped into 32 bits, so extreme rectangles (a tray
// that reports NaN or huge values) give a position at the edge, never an overflow.
#pragma once

#include <optional>
#include <string>

#include "core/expected.hpp"
#include "desktop/shell/geometry.hpp"

namespace dw {

class Application;
class Window;

inline constexpr const char* TRAY_POSITION_NOT_SET_TEXT = "Tray position not set";

// A floating-point coordinate as a signed 32-bit one: rounded toward zero, saturated at
// the type's limits, NaN as 0.
std::int32_t saturate_to_i32(double value);

// Centred horizontally on the icon; above it (y = top − height) when that is not
// negative, else below it. Fails with TRAY_POSITION_NOT_SET_TEXT without a rectangle.
Expected<PhysicalPosition, std::string> place_at_tray_center(const std::optional<TrayRect>& tray,
                                                             PhysicalSize window_size);

// The point whose monitor holds the window: the middle of its bottom row.
struct ScreenPoint {
    double x = 0;
    double y = 0;
};
ScreenPoint bottom_middle(PhysicalPosition position, PhysicalSize size);

// Moved as little as needed to lie inside `work_area`; a window larger than the area
// keeps its left or top edge on the area's.
PhysicalPosition clamp_into_work_area(PhysicalPosition position, PhysicalSize size, const PhysicalRect& work_area);

// Places `window` (always "main") next to the tray icon and inside its monitor's work
// area. Never fails: whatever goes wrong leaves the window where it was.
void position_popover(Application& app, Window& window);

}  // namespace dw
