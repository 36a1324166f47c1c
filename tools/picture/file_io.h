// Whole-file reading.  Outputs are written with tools/common's
// write_files_atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

// Throws PictureError naming the file when it cannot be read or holds more
// than kMostFileBytes (picture_limits.h), reading no further than that.
std::vector<std::uint8_t> read_whole_file(const std::string& path);

}  // namespace picture
