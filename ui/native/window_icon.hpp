// The default window icon: the brand mark drawn at build time, 32 x 32 pixels, 8-bit RGBA.
#pragma once

#include <cstdint>
#include <span>

namespace dw::ui {

struct RgbaImage {
    std::uint32_t width;
    std::uint32_t height;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// Laid down by the build step beside the page table.
RgbaImage default_window_icon();

}  // namespace dw::ui
