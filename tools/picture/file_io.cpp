// Whole-file reading.
#include "tools/picture/file_io.h"

#include "tools/picture/counted.h"
#include "tools/picture/picture_error.h"
#include "tools/picture/picture_limits.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace picture {

namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw PictureError(path + ": cannot open the file (" + reason(errno) + ").");
    }
    // Read no further than the limit: /dev/zero never ends.
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk || bytes.size() > kMostFileBytes) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        throw PictureError(path + ": cannot read the file (" + reason(error) + ").");
    }
    if (bytes.size() > kMostFileBytes) {
        throw PictureError(path + ": the file is larger than " + megabytes(kMostFileBytes) +
                           ", mkpicture's limit for a picture file.");
    }
    return bytes;
}

}  // namespace picture
