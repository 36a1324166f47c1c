// The background under transparent parts, and black at palette entry 0.
#include "tools/picture/backdrop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace picture {

namespace {

constexpr Rgb8 kBlack = {0, 0, 0};
constexpr Rgb8 kWhite = {255, 255, 255};

// Relative luminance (sRGB, linear light, 0 to 1) of an 8-bit colour.
double luminance(const std::uint8_t* rgb) {
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (std::size_t c = 0; c < table.size(); ++c) {
            const double v = double(c) / 255.0;
            table[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return table;
    }();
    return 0.2126 * linear[rgb[0]] + 0.7152 * linear[rgb[1]] + 0.0722 * linear[rgb[2]];
}

std::uint8_t alpha_of(const Raster& raster, std::uint8_t index) {
    return index < raster.palette_alpha.size() ? raster.palette_alpha[index] : 255;
}

std::uint8_t over(std::uint8_t ink, std::uint8_t background, unsigned alpha) {
    return std::uint8_t((ink * alpha + background * (255 - alpha) + 127) / 255);
}

// For luminance L the contrast ratio is (L + 0.05) / 0.05 against black and
// 1.05 / (L + 0.05) against white; they are equal at this L.
const double kEvenContrast = std::sqrt(0.05 * 1.05) - 0.05;

// Luma of a DAC colour, for the darkest of a palette.
int luma(const std::uint8_t* dac) { return 299 * dac[0] + 587 * dac[1] + 114 * dac[2]; }

}  // namespace

bool parse_colour(const std::string& text, Rgb8& colour) {
    if (text == "black") {
        colour = kBlack;
    } else if (text == "white") {
        colour = kWhite;
    } else if (text.size() == 7 && text[0] == '#' &&
               text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        for (std::size_t c = 0; c < 3; ++c)
            colour[c] = std::uint8_t(std::stoi(text.substr(1 + 2 * c, 2), nullptr, 16));
    } else {
        return false;
    }
    return true;
}

std::string colour_name(const Rgb8& colour) {
    if (colour == kBlack) return "black";
    if (colour == kWhite) return "white";
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour[0], colour[1], colour[2]);
    return text;
}

bool has_transparency(const Raster& raster) {
    if (raster.indexed) {
        if (std::all_of(raster.palette_alpha.begin(), raster.palette_alpha.end(),
                        [](std::uint8_t a) { return a == 255; }))
            return false;
        return std::any_of(raster.pixels.begin(), raster.pixels.end(),
                           [&](std::uint8_t index) { return alpha_of(raster, index) < 255; });
    }
    for (std::size_t i = 3; i < raster.pixels.size(); i += 4)
        if (raster.pixels[i] < 255) return true;
    return false;
}

Rgb8 best_background(const Raster& raster) {
    double on_white = 0, on_black = 0;
    auto vote = [&](const std::uint8_t* rgb, unsigned alpha) {
        (luminance(rgb) < kEvenContrast ? on_white : on_black) += alpha;
    };
    if (raster.indexed) {
        for (const std::uint8_t index : raster.pixels)
            vote(raster.palette[index].data(), alpha_of(raster, index));
    } else {
        for (std::size_t i = 0; i < raster.pixels.size(); i += 4)
            vote(&raster.pixels[i], raster.pixels[i + 3]);
    }
    return on_white > on_black ? kWhite : kBlack;
}

void lay_on(Raster& raster, const Rgb8& background) {
    if (raster.indexed) {
        for (std::size_t i = 0; i < raster.palette.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c)
                raster.palette[i][c] =
                    over(raster.palette[i][c], background[c], alpha_of(raster, std::uint8_t(i)));
        raster.palette_alpha.clear();
        return;
    }
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        const unsigned alpha = raster.pixels[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            raster.pixels[i + c] = over(raster.pixels[i + c], background[c], alpha);
        raster.pixels[i + 3] = 255;
    }
}

FirstEntry put_black_first(Picture& picture) {
    auto entry = [&](std::size_t i) { return &picture.palette[i * 3]; };
    auto black = [&](std::size_t i) { return luma(entry(i)) == 0; };
    if (black(0)) return FirstEntry::kept;
    std::array<bool, kPaletteEntries> used{};
    for (const std::uint8_t index : picture.pixels) used[index] = true;

    FirstEntry result = FirstEntry::black;
    std::size_t other = kPaletteEntries;
    for (std::size_t i = 1; i < kPaletteEntries && other == kPaletteEntries; ++i)
        if (black(i)) other = i;
    for (std::size_t i = 1; i < kPaletteEntries && other == kPaletteEntries; ++i) {
        if (!used[i]) {
            std::fill_n(entry(i), 3, 0);
            other = i;
        }
    }
    if (other == kPaletteEntries) {
        result = FirstEntry::darkest;
        other = 0;
        for (std::size_t i = 1; i < kPaletteEntries; ++i)
            if (luma(entry(i)) < luma(entry(other))) other = i;
        if (other == 0) return FirstEntry::kept;
    }
    std::swap_ranges(entry(0), entry(0) + 3, entry(other));
    for (std::uint8_t& index : picture.pixels) {
        if (index == 0) {
            index = std::uint8_t(other);
        } else if (index == other) {
            index = 0;
        }
    }
    return result;
}

std::vector<std::array<std::uint8_t, 3>> colours_shown(const Picture& picture, int x, int y,
                                                       int width, int height, std::size_t most) {
    std::array<bool, kPaletteEntries> seen{};
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const std::uint8_t index =
                picture.pixels[std::size_t(row) * kWidth + std::size_t(column)];
            if (seen[index]) continue;
            seen[index] = true;
            const std::array<std::uint8_t, 3> dac = {picture.palette[index * 3u],
                                                     picture.palette[index * 3u + 1],
                                                     picture.palette[index * 3u + 2]};
            if (std::find(colours.begin(), colours.end(), dac) == colours.end()) {
                colours.push_back(dac);
                if (colours.size() >= most) return colours;
            }
        }
    }
    return colours;
}

}  // namespace picture
