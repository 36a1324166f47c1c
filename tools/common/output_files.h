// output_files.h - writes a tool's outputs whole or not at all.
//
// Each output is written to a uniquely named temporary beside it, and all of
// them are renamed into place only once every one is complete: a failed run
// leaves neither a half-written file nor a mix of old and new outputs, and
// two builds writing the same output at once never share a temporary
// (common/atomic_file.h).  A symbolic link writes the file it leads to; a
// FIFO, a terminal or /dev/null is written through, and any other file
// that is not a regular one is refused.  A signal that stops the tool
// (interruptions.h) takes the temporaries away, and comes between the
// renames never.
#pragma once

#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/atomic_file.h"

namespace tools {

// A whole sentence that starts with the file it is about.
using OutputError = files::FileError;

struct OutputFile {
    std::string path;
    std::span<const std::uint8_t> bytes;
};

// Whether two names lead to the same file, or would once written.
bool same_file(const std::string& a, const std::string& b);
// Whether `file` is `folder` or lies somewhere under it, as written.
bool lies_within(const std::string& file, const std::string& folder);

// Throws OutputError for an output that cannot be written to (a folder, a
// socket, a disk, a device other than a terminal or /dev/null), one named
// twice, or one that is also among `inputs`, which writing would destroy.
// A tool with much work to do calls it before the work.
void check_output_names(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// Checks the names as above, then writes.  Throws OutputError with the
// reason the system gave.  `first`, when given, puts another output in
// place (a folder, say) in the same moment as the files, with signals
// held, just before them: a signal finds all of them old or all new.
void write_files_atomically(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs = {},
                            const std::function<void()>& first = {});

}  // namespace tools
