// atomic_file.h - one file written whole or not at all.
//
// The bytes go to a uniquely named temporary beside the file, renamed into
// place only once it is complete: a failed write never leaves a
// half-written file, and two writers of the same file never share a
// temporary.  For the simulated PC and the tools alike; needs POSIX only.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace files {

// A whole sentence that starts with the file it is about.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
};

// A temporary beside `target` that deletes itself unless it was renamed
// into place.  Throws FileError with the reason the system gave.
class TempFile {
public:
    explicit TempFile(const std::string& target);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // The whole content, synced to the disk; once only.
    void write_all(std::span<const std::uint8_t> bytes);
    void rename_into_place();

private:
    [[noreturn]] void fail() const;

    std::string target_;
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

// One file through a TempFile.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace files
