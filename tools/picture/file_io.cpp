// Whole-file reading and all-or-nothing writing of output files.
#include "file_io.h"

#include "picture_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Where a path leads, so "out/a.bin" and "out/../out/a.bin" compare equal.
std::filesystem::path resolved(const std::string& path) {
    std::error_code ec;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, ec);
    if (ec) result = std::filesystem::absolute(path, ec).lexically_normal();
    return result;
}

// A temporary that deletes itself unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(const std::string& target) : target_(target) {
        const std::filesystem::path target_path(target);
        std::filesystem::path dir = target_path.parent_path();
        // Hidden and uniquely named, next to the output so rename() stays
        // within one file system.
        std::string hidden(1, '.');
        hidden.append(target_path.filename().string()).append(".XXXXXX");
        const std::string pattern = (dir / hidden).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) {
            throw PictureError(target + ": cannot create a file in its directory (" +
                               reason(errno) + ").");
        }
        name_ = name.data();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.c_str());
    }

    void write_all(std::span<const std::uint8_t> bytes) {
        // mkstemp makes the file private; outputs get the usual mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd_, 0666 & ~mask) != 0) fail();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail();
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd_) != 0) fail();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail();
    }

    void rename_into_place() {
        if (::rename(name_.c_str(), target_.c_str()) != 0) fail();
        renamed_ = true;
    }

private:
    [[noreturn]] void fail() const {
        throw PictureError(target_ + ": cannot write the file (" + reason(errno) + ").");
    }

    std::string target_;
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw PictureError(path + ": cannot open the file (" + reason(errno) + ").");
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        throw PictureError(path + ": cannot read the file (" + reason(error) + ").");
    }
    return bytes;
}

void write_files_atomically(const std::vector<OutputFile>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (resolved(outputs[i].path) == resolved(outputs[j].path)) {
                throw PictureError(outputs[i].path +
                                   ": the same file is named for two outputs.");
            }
        }
    }
    std::vector<std::unique_ptr<TempFile>> temps;
    for (const OutputFile& output : outputs) {
        temps.push_back(std::make_unique<TempFile>(output.path));
        temps.back()->write_all(output.bytes);
    }
    for (auto& temp : temps) temp->rename_into_place();
}

}  // namespace picture
