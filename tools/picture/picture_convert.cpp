// The mkpicture conversions, independent of the command line.
#include "tools/picture/picture_convert.h"

#include "tools/common/input_files.h"
#include "tools/picture/counted.h"
#include "tools/picture/picture_limits.h"
#include "tools/common/output_files.h"
#include "tools/picture/picture_error.h"
#include "tools/picture/quantize.h"
#include "tools/picture/vga_palette.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace picture {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::string colours_text(std::uint64_t n) {
    return n == 1 ? "its one colour" : "its " + counted(n) + " colours";
}

std::uint32_t rgb_at(const Raster& raster, std::size_t pixel) {
    const std::uint8_t* p = &raster.pixels[pixel * 4];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

Raster expanded(const Raster& indexed) {
    Raster rgba;
    rgba.width = indexed.width;
    rgba.height = indexed.height;
    rgba.pixels.reserve(indexed.pixels.size() * 4);
    for (const std::uint8_t index : indexed.pixels) {
        for (std::size_t c = 0; c < 3; ++c) rgba.pixels.push_back(indexed.palette[index][c]);
        rgba.pixels.push_back(255);
    }
    return rgba;
}

// Each pixel `scale` x `scale`.
Raster repeated(const Raster& rgba, int scale) {
    if (scale == 1) return rgba;
    Raster out;
    out.width = rgba.width * scale;
    out.height = rgba.height * scale;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            std::copy_n(
                &rgba.pixels[(std::size_t(y / scale) * std::size_t(rgba.width) +
                              std::size_t(x / scale)) *
                             4],
                4, &out.pixels[(std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4]);
    return out;
}

std::size_t screen_offset(int x, int y) { return std::size_t(y) * kWidth + std::size_t(x); }

// Fills the screen around the placement with `index`.
void fill_bands(Picture& picture, const Placement& p, std::uint8_t index) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (y < p.y || y >= p.y + p.height || x < p.x || x >= p.x + p.width) {
                picture.pixels[screen_offset(x, y)] = index;
            }
        }
    }
}

void set_entry(Picture& picture, std::size_t index, const std::array<std::uint8_t, 3>& rgb8) {
    for (std::size_t c = 0; c < 3; ++c) picture.palette[index * 3 + c] = dac_from_8bit(rgb8[c]);
}

// `part` on the screen as it is, each pixel `scale` x `scale`, when its
// colours (and black, for bands) fit the palette: an indexed picture keeps
// its indices and palette, any other gets its colours in the order they
// first appear.  `colours` is how many it has (257: more than 256).
std::optional<Picture> kept(const Raster& part, const Placement& p, int scale,
                            std::size_t& colours) {
    Picture picture;
    const bool bands = !p.fills_screen();
    std::vector<std::uint8_t> indices;
    std::optional<std::uint8_t> black;
    if (part.indexed) {
        indices = part.pixels;
        colours = part.palette.size();
        for (std::size_t i = 0; i < part.palette.size() && i < kPaletteEntries; ++i) {
            set_entry(picture, i, part.palette[i]);
            if (!black && part.palette[i] == std::array<std::uint8_t, 3>{0, 0, 0})
                black = std::uint8_t(i);
        }
        // Entries past the palette are black already.
        if (bands && !black && colours < kPaletteEntries) black = std::uint8_t(colours);
    } else {
        std::unordered_map<std::uint32_t, std::uint8_t> index_of;
        indices.resize(std::size_t(part.width) * std::size_t(part.height));
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::uint32_t rgb = rgb_at(part, i);
            auto found = index_of.find(rgb);
            if (found == index_of.end()) {
                if (index_of.size() == kPaletteEntries) {
                    colours = kPaletteEntries + 1;
                    return std::nullopt;
                }
                const auto index = std::uint8_t(index_of.size());
                found = index_of.emplace(rgb, index).first;
                set_entry(picture, index,
                          {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)});
                if (rgb == 0) black = index;
            }
            indices[i] = found->second;
        }
        colours = index_of.size();
        if (bands && !black && colours < kPaletteEntries) black = std::uint8_t(colours);
    }
    if (bands && !black) return std::nullopt;

    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::size_t from =
                std::size_t(y / scale) * std::size_t(part.width) + std::size_t(x / scale);
            picture.pixels[screen_offset(p.x + x, p.y + y)] = indices[from];
        }
    }
    if (bands) fill_bands(picture, p, *black);
    return picture;
}

// One bit for each of the 2^24 colours: quicker than sorting the pixels.
std::size_t distinct_colours(const Raster& rgba) {
    std::vector<std::uint64_t> seen(std::size_t{1} << 18);
    std::size_t count = 0;
    for (std::size_t i = 0; i < rgba.pixels.size() / 4; ++i) {
        const std::uint32_t rgb = rgb_at(rgba, i);
        const std::uint64_t bit = std::uint64_t{1} << (rgb & 63);
        std::uint64_t& word = seen[rgb >> 6];
        count += (word & bit) == 0;
        word |= bit;
    }
    return count;
}

// libimagequant's palette for the part shown, black bands around it.
Picture quantized(const Raster& rgba, const Placement& p, bool dither, int speed,
                  const std::string& name) {
    Quantized q =
        quantize_to_vga(rgba.pixels, rgba.width, rgba.height, kPaletteEntries, dither, name, speed);
    std::optional<std::uint8_t> black;
    if (!p.fills_screen()) {
        for (std::size_t i = 0; i < q.palette.size() && !black; ++i) {
            if (q.palette[i] == std::array<std::uint8_t, 3>{0, 0, 0}) black = std::uint8_t(i);
        }
        if (!black && q.palette.size() == kPaletteEntries) {
            // One entry kept back for the bands.
            q = quantize_to_vga(rgba.pixels, rgba.width, rgba.height, kPaletteEntries - 1, dither,
                                name, speed);
        }
        if (!black) black = std::uint8_t(q.palette.size());  // past the palette, so black
    }
    Picture picture;
    for (std::size_t i = 0; i < q.palette.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) picture.palette[i * 3 + c] = q.palette[i][c];
    }
    for (int y = 0; y < p.height; ++y) {
        std::copy_n(q.indices.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(p.width)),
                    p.width, picture.pixels.begin() + std::ptrdiff_t(screen_offset(p.x, p.y + y)));
    }
    if (black) fill_bands(picture, p, *black);
    return picture;
}

enum class Scaling { none, repeated, filtered, drawn };

std::string size_text(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string count_of(int n, const std::string& unit) {
    return counted(std::uint64_t(n)) + " " + unit + (n == 1 ? "" : "s");
}

// "black bands of 60 rows at the top and 60 at the bottom", or of one band
// when the other side has none.
std::string bands_text(int before, int after, const std::string& unit, const char* first,
                       const char* second) {
    if (before == 0) return "a black band of " + count_of(after, unit) + " at the " + second;
    if (after == 0) return "a black band of " + count_of(before, unit) + " at the " + first;
    return "black bands of " + count_of(before, unit) + " at the " + first + " and " +
           counted(std::uint64_t(after)) + " at the " + second;
}

// "240 columns cut off at the left and 240 at the right", or one side.
std::string cut_text(int before, int after, const std::string& unit, const char* first,
                     const char* second) {
    if (before == 0) return count_of(after, unit) + " cut off at the " + second;
    if (after == 0) return count_of(before, unit) + " cut off at the " + first;
    return count_of(before, unit) + " cut off at the " + first + " and " +
           counted(std::uint64_t(after)) + " at the " + second;
}

// What was done to the picture's size and place, after its own size.
std::string placement_text(const SourceInfo& info, const Placement& p, Fit fit, Scaling scaling,
                           int scale) {
    std::string text;
    const bool cropped = p.crops(info.width, info.height);
    if (cropped) text += ", the middle " + size_text(p.source_width, p.source_height);
    const bool aspect_kept = fit != Fit::stretch || std::int64_t{info.width} * kHeight ==
                                                        std::int64_t{info.height} * kWidth;
    switch (scaling) {
    case Scaling::none: break;
    case Scaling::repeated:
        text += " scaled to " + size_text(p.width, p.height) + " by repeating each pixel " +
                size_text(scale, scale);
        break;
    case Scaling::filtered:
        text += (aspect_kept ? " scaled to " : " stretched to ") + size_text(p.width, p.height);
        break;
    case Scaling::drawn:
        text +=
            (aspect_kept ? " drawn at " : " drawn stretched to ") + size_text(p.width, p.height);
        break;
    }
    if (!aspect_kept) text += " (its shape not kept)";
    if (cropped) {
        if (p.source_width != info.width) {
            const int left = p.source_x, right = info.width - p.source_width - p.source_x;
            text += " (" + cut_text(left, right, "column", "left", "right") + ")";
        } else {
            const int top = p.source_y, bottom = info.height - p.source_height - p.source_y;
            text += " (" + cut_text(top, bottom, "row", "top", "bottom") + ")";
        }
    }
    if (p.width < kWidth) {
        text += " and pillarboxed (" +
                bands_text(p.x, kWidth - p.width - p.x, "column", "left", "right") + ")";
    } else if (p.height < kHeight) {
        text += " and letterboxed (" +
                bands_text(p.y, kHeight - p.height - p.y, "row", "top", "bottom") + ")";
    }
    return text;
}

std::string source_text(const std::string& name, const SourceInfo& info) {
    std::string text =
        name + ": " + size_text(info.width, info.height) + " " + format_name(info.format);
    if (info.frames > 1) {
        text += std::string(" (the first of ") + counted(std::uint64_t(info.frames)) +
                (info.format == Format::tiff ? " pages)" : " frames)");
    }
    return text;
}

// One or two colours where the picture goes on the screen: often nothing
// of it to see, as black ink laid on black.
std::optional<std::string> few_colours(const Picture& picture, const Placement& p,
                                       const std::string& name) {
    const auto colours = colours_shown(picture, p.x, p.y, p.width, p.height, 3);
    if (colours.size() > 2) return std::nullopt;
    auto named = [](const std::array<std::uint8_t, 3>& dac) {
        Rgb8 rgb;
        for (std::size_t c = 0; c < 3; ++c) rgb[c] = std::uint8_t((dac[c] * 255 + 31) / 63);
        return colour_name(rgb);
    };
    return name + ": the picture comes out in " +
           (colours.size() == 1 ? "one colour, " + named(colours[0])
                                : "two colours only, " + named(colours[0]) + " and " +
                                      named(colours[1])) +
           ".";
}

}  // namespace

unsigned colours_on_screen(const Picture& picture) {
    return unsigned(colours_shown(picture, 0, 0, kWidth, kHeight, kPaletteEntries).size());
}

bool parse_dither(const std::string& text, Dither& dither) {
    if (text == "auto") {
        dither = Dither::automatic;
    } else if (text == "on") {
        dither = Dither::on;
    } else if (text == "off") {
        dither = Dither::off;
    } else {
        return false;
    }
    return true;
}

Conversion convert_picture(const std::string& path, const ConvertOptions& options) {
    return convert_picture(tools::read_input_file(path, tools::Input::picture), path, options);
}

Conversion convert_picture(Bytes bytes, const std::string& name, const ConvertOptions& options) {
    const SourceInfo info = inspect_picture(bytes, name, options.limits);
    if (options.strict && (info.width != kWidth || info.height != kHeight)) {
        throw PictureError(name + ": the picture is " + size_text(info.width, info.height) +
                           " pixels, and --strict takes only 640 x 480.");
    }
    const Placement p = place(info.width, info.height, options.fit);
    const bool may_keep = options.dither != Dither::on;

    Conversion out;
    out.source = info;
    std::size_t colours = 0;
    Scaling scaling = Scaling::none;
    std::optional<Picture> exact;
    bool kept_indexed = false;
    Raster shown;  // when not kept: RGBA, p.width x p.height

    // The background is chosen on the first pixels read and kept for any
    // read again.
    std::optional<Rgb8> background = options.background;
    bool transparent = false;
    auto lay = [&](Raster& raster) {
        if (!has_transparency(raster)) return;
        transparent = true;
        if (!background) background = best_background(raster);
        lay_on(raster, *background);
    };

    const int scale = info.vector() ? 0 : p.whole_scale();
    if (scale >= 1) {
        Raster part = read_part(bytes, name, info, false, p);
        lay(part);
        // Tried with --dither on too, for the count of colours.
        exact = kept(part, p, scale, colours);
        if (!exact && part.indexed) {
            // A full palette with no black for the bands: the colours it uses
            // may still leave room.
            part = expanded(part);
            exact = kept(part, p, scale, colours);
        }
        if (!may_keep) exact.reset();
        kept_indexed = exact && part.indexed;
        if (exact) {
            scaling = scale == 1 ? Scaling::none : Scaling::repeated;
        } else if (scale == 1 || colours <= kPaletteEntries) {
            // Quantized at its own size (or, with as few colours as pixel
            // art, each pixel repeated: filtering would only blur it); a
            // colour profile of its own now applies.
            if (part.indexed) {
                shown = expanded(part);
            } else if (info.has_profile) {
                shown = read_part(bytes, name, info, true, p);
                lay(shown);
            } else {
                shown = std::move(part);
            }
            shown = repeated(shown, scale);
            scaling = scale == 1 ? Scaling::none : Scaling::repeated;
        }
    }
    if (!exact && shown.pixels.empty()) {
        shown = read_scaled(bytes, name, info, p, options.limits);
        lay(shown);
        scaling = info.vector() ? Scaling::drawn : Scaling::filtered;
        if (may_keep) exact = kept(shown, p, 1, colours);
    }

    std::string colour_text;
    if (exact) {
        out.picture = std::move(*exact);
        colour_text = colours_text(colours) + " kept exactly";
    } else {
        colours = distinct_colours(shown);
        if (options.strict) {
            throw PictureError(
                name + ": the picture has " + counted(colours) +
                " colours, and --strict takes at most 256 (the screen shows 256 at once).");
        }
        const bool dither = options.dither != Dither::off;
        out.picture = quantized(shown, p, dither, options.quantize_speed, name);
        // The colours the screen shows, not the palette's entries: at the
        // DAC's 6 bits some entries come out alike.
        colour_text = colours_text(colours) + " quantized to " +
                      counted(colours_on_screen(out.picture)) +
                      (dither ? " with dithering" : " without dithering");
    }
    const FirstEntry first = put_black_first(out.picture);
    if (kept_indexed) {
        const std::string palette = "its " + counted(colours) + "-colour palette";
        colour_text = first == FirstEntry::kept ? palette + " and its indices kept exactly"
                      : palette + " kept exactly, renumbered to put " +
                            (first == FirstEntry::black ? "black" : "its darkest colour") +
                            " at entry 0";
    }
    std::string transparency_text;
    if (transparent) {
        transparency_text = "; its transparent parts laid on " + colour_name(*background);
        if (!options.background) {
            transparency_text += *background == Rgb8{0, 0, 0}
                                     ? ", which shows the rest better than white"
                                     : ", which shows the rest better than black";
        }
    }
    out.summary = source_text(name, info) + placement_text(info, p, options.fit, scaling, scale) +
                  transparency_text + "; " + colour_text + ".";
    if (std::optional<std::string> warning = few_colours(out.picture, p, name)) {
        if (transparent) {
            *warning += " Its transparent parts are laid on " + colour_name(*background) +
                        "; --background COLOUR lays them on another.";
        }
        out.warnings.push_back(*warning);
    }
    return out;
}

Picture convert_raw(const std::string& pixels_path, const std::string& palette_path) {
    std::vector<std::uint8_t> pixels = tools::read_input_file(pixels_path, tools::Input::pixels);
    if (pixels.size() != kPixelBytes) {
        throw PictureError(pixels_path + ": the pixel file is " + std::to_string(pixels.size()) +
                           " bytes; it must be 307200 bytes (640 x 480 palette indices).");
    }
    const std::vector<std::uint8_t> palette =
        tools::read_input_file(palette_path, tools::Input::palette);
    if (palette.size() != kPaletteBytes) {
        throw PictureError(palette_path + ": the palette file is " +
                           std::to_string(palette.size()) +
                           " bytes; it must be 768 bytes (256 entries of red, green, blue).");
    }
    check_dac_palette(palette_path, palette);

    Picture picture;
    picture.pixels = std::move(pixels);
    std::copy(palette.begin(), palette.end(), picture.palette.begin());
    return picture;
}

void write_picture(const Picture& picture, const std::string& bands_path,
                   const std::string& palette_path, const std::vector<std::string>& inputs) {
    if (picture.pixels.size() != kPixelBytes) {
        throw PictureError(bands_path + ": the picture to write is not 640 x 480 pixels.");
    }
    // Rows are stored top to bottom, so the bands end to end are the pixels.
    tools::write_files_atomically({{bands_path, picture.pixels}, {palette_path, picture.palette}},
                                  inputs);
}

}  // namespace picture
