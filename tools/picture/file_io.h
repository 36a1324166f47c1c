// Whole-file reading, and writing a set of outputs so that either all of them
// are replaced or none is touched (temporary files in the output's directory,
// renamed into place only after every one was written completely).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace picture {

// Throws PictureError naming the file when it cannot be read.
std::vector<std::uint8_t> read_whole_file(const std::string& path);

struct OutputFile {
    std::string path;
    std::span<const std::uint8_t> bytes;
};

// Throws PictureError naming the file when one cannot be written; no
// temporary is left behind and no output was replaced then.
void write_files_atomically(const std::vector<OutputFile>& outputs);

}  // namespace picture
