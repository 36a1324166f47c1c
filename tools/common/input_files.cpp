// input_files.cpp - whole files in: regular files only, within their
// kind's limit, with the system's reason on failure.
#include "tools/common/input_files.h"

#include "tools/common/counted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tools {

namespace {

// A size as people say it: "32 MB", "2,148 MB" (rounded up, so it is never
// shown as the limit it passed), "1,000,001 bytes".
std::string size_words(std::uint64_t bytes) {
    if (bytes % 1'000'000 == 0) return counted(bytes / 1'000'000) + " MB";
    if (bytes >= 10'000'000) return counted((bytes + 999'999) / 1'000'000) + " MB";
    return counted(bytes) + " bytes";
}

std::string limit_words(Input kind) {
    const InputKind& k = input_kind(kind);
    return "the limit of " + size_words(k.most_bytes) + " for " + k.what;
}

// What a file that is not a regular one is, or "" for a regular file.
std::string not_regular(const struct stat& st, Input kind) {
    const char* what = input_kind(kind).what;
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return std::string("is a directory, not ") + what;
    const char* is = S_ISFIFO(st.st_mode)   ? "a FIFO (a named pipe)"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "not a regular file";
    return std::string("is ") + is + ", not " + what + "; only regular files are read";
}

std::string cannot_read(const std::string& path, int error) {
    return path + ": cannot be read (" + std::strerror(error) + ").";
}

}  // namespace

std::string too_large(const std::string& path, std::uint64_t bytes, Input kind) {
    return path + ": the file is " + size_words(bytes) + ", more than " + limit_words(kind) + ".";
}

std::string input_problem(const std::string& path, Input kind) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "does not exist" : std::string("cannot be read (") + std::strerror(errno) + ")";
    if (std::string is = not_regular(st, kind); !is.empty()) return is;
    if (std::uint64_t(st.st_size) > input_kind(kind).most_bytes)
        return "is " + size_words(std::uint64_t(st.st_size)) + ", more than " + limit_words(kind);
    if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
    return "";
}

std::vector<std::uint8_t> read_input_file(const std::string& path, Input kind) {
    const std::uint64_t most = input_kind(kind).most_bytes;
    // Checked before opening: opening a FIFO waits for a writer, and opening
    // a device may act on it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw InputError(cannot_read(path, errno));
    if (std::string is = not_regular(st, kind); !is.empty()) throw InputError(path + ": " + is + ".");
    if (std::uint64_t(st.st_size) > most) throw InputError(too_large(path, std::uint64_t(st.st_size), kind));

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw InputError(cannot_read(path, errno));
    std::vector<std::uint8_t> bytes;
    std::string failure;
    // What was opened may not be what was looked at.
    if (::fstat(fd, &st) != 0) {
        failure = cannot_read(path, errno);
    } else if (std::string is = not_regular(st, kind); !is.empty()) {
        failure = path + ": " + is + ".";
    } else {
        // One byte past the limit tells a file that grew.
        bytes.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), most)) + 1);
        std::size_t held = 0;
        for (;;) {
            if (held == bytes.size()) {
                if (held > most) break;
                bytes.resize(std::size_t(std::min<std::uint64_t>(most + 1, std::uint64_t(held) * 2 + 65536)));
            }
            const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failure = cannot_read(path, errno);
                break;
            }
            if (n == 0) break;
            held += std::size_t(n);
        }
        bytes.resize(held);
        if (failure.empty() && held > most) failure = path + ": the file is larger than " + limit_words(kind) + ".";
    }
    ::close(fd);
    if (!failure.empty()) throw InputError(failure);
    return bytes;
}

}  // namespace tools
