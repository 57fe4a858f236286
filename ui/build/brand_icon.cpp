#include "ui/build/brand_icon.hpp"

#include <algorithm>
#include <cmath>

namespace dw::ui::build {
namespace {

struct Rgb {
    double r, g, b;
};

constexpr Rgb kNight{0x16, 0x1B, 0x36};  // --night (light theme)
constexpr Rgb kLamp{0xF2, 0xA5, 0x16};   // --lamp
constexpr int kSamples = 4;              // per axis, per pixel

bool in_circle(double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The tile: a 30-unit square at (1, 1) with corners of radius 9.
bool in_tile(double x, double y) {
    constexpr double lo = 1, hi = 31, r = 9;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    double cx = std::clamp(x, lo + r, hi - r);
    double cy = std::clamp(y, lo + r, hi - r);
    return in_circle(x, y, cx, cy, r);
}

// The crescent: a circle of radius 7.5 and one of radius 5.6, filled with the even-odd
// rule, as the page's inline mark draws them.
bool in_crescent(double x, double y) {
    return in_circle(x, y, 17, 16.1, 7.5) != in_circle(x, y, 20.3, 13, 5.6);
}

}  // namespace

std::vector<std::uint8_t> draw_brand_icon(int size) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4, 0);
    const double unit = 32.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int tile = 0, lamp = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    double x = (px + (sx + 0.5) / kSamples) * unit;
                    double y = (py + (sy + 0.5) / kSamples) * unit;
                    if (!in_tile(x, y)) continue;
                    ++tile;
                    if (in_crescent(x, y)) ++lamp;
                }
            }
            if (tile == 0) continue;
            double share = static_cast<double>(lamp) / tile;  // of the covered samples
            auto mix = [&](double night, double lamp_value) {
                return static_cast<std::uint8_t>(std::lround(night + (lamp_value - night) * share));
            };
            auto* p = &out[(static_cast<std::size_t>(py) * size + px) * 4];
            p[0] = mix(kNight.r, kLamp.r);
            p[1] = mix(kNight.g, kLamp.g);
            p[2] = mix(kNight.b, kLamp.b);
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * tile / (kSamples * kSamples)));
        }
    }
    return out;
}

}  // namespace dw::ui::build
