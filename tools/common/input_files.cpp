// input_files.cpp - whole files in, with the system's reason on failure.
#include "tools/common/input_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace tools {

namespace {

// A limit as people say it: "250 MB", "64 KiB" as bytes when it is not round.
std::string size_text(std::uint64_t bytes) {
    if (bytes % 1'000'000 == 0) return std::to_string(bytes / 1'000'000) + " MB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::vector<std::uint8_t> read_input_file(const std::string& path, const std::string& what, std::uint64_t most_bytes,
                                          const std::string& whose) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw InputError(path + ": is a directory, not " + what + ".");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw InputError(path + ": cannot be read (" + std::strerror(errno) + ").");
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk || (most_bytes && bytes.size() > most_bytes)) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) throw InputError(path + ": cannot be read (" + std::strerror(error) + ").");
    if (most_bytes && bytes.size() > most_bytes)
        throw InputError(path + ": the file is larger than " + size_text(most_bytes) + ", " + whose + "'s limit for " +
                         what + ".");
    return bytes;
}

}  // namespace tools
