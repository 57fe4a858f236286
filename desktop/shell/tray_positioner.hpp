// The tray-relative positioner: it keeps the last rectangle of the tray icon it was told
// about, so that the popover can be placed next to the icon later.
#pragma once

#include <mutex>
#include <optional>

#include "desktop/shell/geometry.hpp"

namespace dw {

class TrayPositioner {
public:
    void record_tray_rect(const TrayRect& rect) {
        std::lock_guard lock(mutex_);
        rect_ = rect;
    }
    // None until the first tray event other than a double click.
    std::optional<TrayRect> tray_rect() const {
        std::lock_guard lock(mutex_);
        return rect_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<TrayRect> rect_;
};

}  // namespace dw
