// Float images for drawing the title: an RGB canvas and single-channel
// coverage masks, all at the supersampled drawing resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace title {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Colours are written 0..255, the way they are picked.
inline constexpr Rgb rgb8(int r, int g, int b) {
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
}

struct Canvas {
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    int width;
    int height;
    std::vector<Rgb> pixels;
};

struct Mask {
    Mask(int w, int h) : width(w), height(h), values(static_cast<std::size_t>(w) * h, 0.0f) {}
    float& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    // Zero outside, so shifted look-ups need no bounds of their own.
    float get(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : at(x, y);
    }
    int width;
    int height;
    std::vector<float> values;
};

// Three box blurs of the given radius, close to a Gaussian.
void soften(Mask& mask, int radius);

// Box filter: every factor x factor block becomes one pixel, rounded to
// 8-bit r, g, b.
std::vector<std::uint8_t> shrink_to_rgb8(const Canvas& canvas, int factor);

}  // namespace title
