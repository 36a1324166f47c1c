// atomic_file.h - one file written whole or not at all.
//
// The bytes go to a uniquely named temporary beside the file, renamed into
// place only once it is complete: a failed write never leaves a
// half-written file, and two writers of the same file never share a
// temporary.  A name that is a symbolic link writes the file the link
// leads to, never the link.  An existing FIFO, terminal or null device is
// written through instead, as a stream (so /dev/null makes a dry run);
// any other kind of file that is not a regular one (a folder, a socket, a
// disk, any other device) is refused, never replaced.  For the simulated
// PC and the tools alike; needs POSIX and Linux's device numbers.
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

// Where writing a name puts the bytes.
struct OutputTarget {
    // The file to replace: the end of the name's symbolic links (the name
    // itself when it is none), existing or not.  For a stream, the name.
    std::string path;
    // An existing FIFO, terminal or null device, written through in place.
    bool stream = false;
};

// Throws FileError, naming `path` and its kind, for anything an output may
// not be written to.  Opens nothing.
OutputTarget output_target(const std::string& path);

// A temporary beside the file `target` names (output_target's path) that
// deletes itself unless it was renamed into place.  Throws FileError with
// the reason the system gave.
class TempFile {
public:
    explicit TempFile(const std::string& target);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // The whole content, synced to the disk; once only.
    void write_all(std::span<const std::uint8_t> bytes);
    void rename_into_place();
    // The temporary's own name.
    const std::string& name() const { return name_; }

private:
    [[noreturn]] void fail() const;

    std::string target_;  // as named, for messages
    std::string final_;   // the file it replaces
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

// The bytes written through to a stream (output_target's stream): a FIFO
// with no program reading it is refused rather than waited on.  Throws
// FileError with the reason.
void write_through(const std::string& path, std::span<const std::uint8_t> bytes);

// One file through a TempFile, or through to a stream.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace files
