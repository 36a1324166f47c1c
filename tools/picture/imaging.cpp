// libvips started once and shut down at exit.
#include "tools/picture/imaging.h"

#include "tools/picture/picture_error.h"

#include <algorithm>

namespace picture {

namespace {

// Loaders of the formats mkpicture takes through libvips.  Everything else
// libvips (and the modules it loads: ImageMagick, Poppler, OpenSlide...)
// could read stays blocked, its SVG loader too (svg_draw.h draws SVG), so a
// file is only ever read by the loader its first bytes name.
constexpr const char* kLoaders[] = {
    "VipsForeignLoadPngBuffer",  "VipsForeignLoadJpegBuffer", "VipsForeignLoadNsgifBuffer",
    "VipsForeignLoadTiffBuffer", "VipsForeignLoadWebpBuffer",
};

// Each of libvips's threads holds buffers of its own; more than this adds
// memory and little speed to one picture.
constexpr int kMostThreads = 4;

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

class Imaging {
public:
    Imaging() {
        if (vips_init("mkpicture") != 0) {
            throw PictureError("mkpicture cannot start libvips (" + imaging_error() + ").");
        }
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        vips_concurrency_set(std::min(vips_concurrency_get(), kMostThreads));
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : kLoaders) vips_operation_block_set(loader, FALSE);
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                           G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"VIPS", "GdkPixbuf"})
            g_log_set_handler(domain, levels, drop_message, nullptr);
    }
    ~Imaging() { vips_shutdown(); }
    Imaging(const Imaging&) = delete;
    Imaging& operator=(const Imaging&) = delete;
};

}  // namespace

void start_imaging() {
    // A function's static: made on the first call, destroyed at exit.
    static Imaging imaging;
}

void set_imaging_threads(int threads) {
    start_imaging();
    if (threads > 0) vips_concurrency_set(threads);
}

std::string imaging_error() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text.empty() ? "no reason given" : text;
}

}  // namespace picture
