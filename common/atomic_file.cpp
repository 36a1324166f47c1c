// atomic_file.cpp - a temporary beside the file, renamed into place.
#include "common/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

TempFile::TempFile(const std::string& target) : target_(target) {
    const std::filesystem::path target_path(target);
    // Hidden and uniquely named, next to the output so rename() stays
    // within one file system.
    std::string hidden(1, '.');
    hidden.append(target_path.filename().string()).append(".XXXXXX");
    const std::string pattern = (target_path.parent_path() / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        throw FileError(target + ": cannot create a file in its directory (" + std::strerror(errno) + ").");
    }
    name_ = name.data();
}

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(name_.c_str());
}

void TempFile::write_all(std::span<const std::uint8_t> bytes) {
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

void TempFile::rename_into_place() {
    if (::rename(name_.c_str(), target_.c_str()) != 0) fail();
    renamed_ = true;
}

void TempFile::fail() const { throw FileError(target_ + ": cannot write the file (" + std::strerror(errno) + ")."); }

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    TempFile temp(path);
    temp.write_all(bytes);
    temp.rename_into_place();
}

}  // namespace files
