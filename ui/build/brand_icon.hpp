// Draws the brand mark (the crescent on its night tile) as a small RGBA image.
#pragma once

#include <cstdint>
#include <vector>

namespace dw::ui::build {

// `size` x `size` pixels, rows top to bottom, 4 bytes a pixel, straight (not premultiplied)
// alpha; the mark's 32-unit view box is scaled to the image.
std::vector<std::uint8_t> draw_brand_icon(int size);

}  // namespace dw::ui::build
