#include "desktop/shell/popover.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "desktop/shell/application.hpp"

namespace dw {

namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t clamp_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

}  // namespace

std::int32_t saturate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(kI32Min)) return static_cast<std::int32_t>(kI32Min);
    if (value >= static_cast<double>(kI32Max)) return static_cast<std::int32_t>(kI32Max);
    return static_cast<std::int32_t>(std::trunc(value));
}

Expected<PhysicalPosition, std::string> place_at_tray_center(const std::optional<TrayRect>& tray,
                                                             PhysicalSize window_size) {
    if (!tray) return unexpected(std::string(TRAY_POSITION_NOT_SET_TEXT));
    const std::int64_t tx = saturate_to_i32(tray->x);
    const std::int64_t ty = saturate_to_i32(tray->y);
    const std::int64_t tw = saturate_to_i32(tray->width);
    const std::int64_t th = saturate_to_i32(tray->height);
    const std::int64_t ww = window_size.width;
    const std::int64_t wh = window_size.height;
    const std::int64_t x = tx + tw / 2 - ww / 2;
    const std::int64_t above = ty - wh;
    const std::int64_t y = above >= 0 ? above : ty + th;
    return PhysicalPosition{clamp_i32(x), clamp_i32(y)};
}

ScreenPoint bottom_middle(PhysicalPosition position, PhysicalSize size) {
    return {static_cast<double>(position.x) + static_cast<double>(size.width) * 0.5,
            static_cast<double>(position.y) + static_cast<double>(size.height) - 1.0};
}

PhysicalPosition clamp_into_work_area(PhysicalPosition position, PhysicalSize size, const PhysicalRect& work_area) {
    const std::int64_t ax = work_area.position.x;
    const std::int64_t ay = work_area.position.y;
    const std::int64_t right = ax + static_cast<std::int64_t>(work_area.size.width) - size.width;
    const std::int64_t bottom = ay + static_cast<std::int64_t>(work_area.size.height) - size.height;
    const std::int64_t nx = std::max(ax, std::min<std::int64_t>(position.x, right));
    const std::int64_t ny = std::max(ay, std::min<std::int64_t>(position.y, bottom));
    return {clamp_i32(nx), clamp_i32(ny)};
}

void position_popover(Application& app, Window& window) {
    // Stage 1: centred on the tray icon. A failure leaves the window where it is.
    if (auto size = window.outer_size()) {
        if (auto placed = place_at_tray_center(app.positioner().tray_rect(), *size))
            (void)window.set_position(*placed);
    }

    // Stage 2: inside the work area of the monitor under the window.
    auto position = window.outer_position();
    auto size = window.outer_size();
    if (!position || !size) return;
    const ScreenPoint point = bottom_middle(*position, *size);
    std::optional<Monitor> monitor;
    if (auto found = app.shell().monitors().monitor_from_point(point.x, point.y); found && *found) monitor = **found;
    if (!monitor) {
        if (auto current = window.current_monitor(); current && *current) monitor = **current;
    }
    if (!monitor) return;
    const PhysicalPosition clamped = clamp_into_work_area(*position, *size, monitor->work_area);
    if (clamped != *position) (void)window.set_position(clamped);
}

}  // namespace dw
