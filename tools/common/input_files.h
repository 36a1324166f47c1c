// input_files.h - the one way the tools read an input file whole.
//
// `what` says what kind of file it is meant to be ("the picture", "an
// instrument file"): the error names the file and the kind, and one place
// decides what a tool takes as input.  Depends on the C++ library alone.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// A whole sentence that starts with the file it is about.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

// The bytes of `path`.  Throws InputError for a directory or a file that
// cannot be opened or read, with the reason the system gave, and for one of
// more than `most_bytes` (0: no limit), the limit of the tool `whose`; the
// reading stops there, so an endless file (/dev/zero) ends too.
std::vector<std::uint8_t> read_input_file(const std::string& path, const std::string& what,
                                          std::uint64_t most_bytes = 0, const std::string& whose = "");

}  // namespace tools
