// The tray icon's picture: a 32 x 32 RGBA PNG of a crescent moon, built into the program
// from desktop/shell/assets/tray_icon.png.
#pragma once

#include <cstdint>
#include <span>

namespace dw {

extern const std::span<const std::uint8_t> TRAY_ICON_PNG;

}  // namespace dw
