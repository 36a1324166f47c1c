// atomic_file.cpp - a temporary beside the file, renamed into place; or,
// for a FIFO, a terminal or a null device, the bytes written through.
#include "common/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace files {

namespace {

namespace fs = std::filesystem;

// Character devices a stream of bytes may go to: /dev/null, /dev/zero and
// /dev/full, and terminals (virtual consoles, /dev/tty, the console,
// pseudo-terminals).  Writing to any other (memory, a watchdog, a flash
// chip) could do harm, so it is refused.
bool writable_device(dev_t device) {
    const unsigned kind = ::major(device), number = ::minor(device);
    if (kind == 1) return number == 3 || number == 5 || number == 7;
    if (kind == 5) return number <= 1;
    return kind == 4 || (kind >= 136 && kind <= 143);
}

constexpr const char* kWhereOutputsGo = "outputs go to a file, a FIFO, a terminal or /dev/null.";

// Where a name that does not exist yet would be made: at the end of its
// links, as a shell's redirection would make it.
std::string end_of_links(const std::string& path) {
    fs::path p(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
        std::error_code ec;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) return p.string();
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p.string();  // a loop: the system names it when the file is made
}

void write_all_to(int fd, std::span<const std::uint8_t> bytes, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

OutputTarget output_target(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {end_of_links(path), false};
    if (S_ISREG(st.st_mode)) {
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        return {ec ? end_of_links(path) : real.string(), false};
    }
    if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && writable_device(st.st_rdev))) return {path, true};
    if (S_ISDIR(st.st_mode)) throw FileError(path + ": is a folder, not a file; name a file to write.");
    if (S_ISSOCK(st.st_mode)) throw FileError(path + ": is a socket; " + kWhereOutputsGo);
    if (S_ISBLK(st.st_mode)) throw FileError(path + ": is a disk (a block device); " + kWhereOutputsGo);
    throw FileError(path + ": is a device, not a terminal or /dev/null; " + kWhereOutputsGo);
}

TempFile::TempFile(const std::string& target) : target_(target) {
    const OutputTarget where = output_target(target);
    if (where.stream) throw FileError(target + ": is a stream, written through, not replaced.");
    final_ = where.path;
    const fs::path target_path(final_);
    // Hidden and uniquely named, next to the file it replaces so rename()
    // stays within one file system.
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
    int error = 0;
    write_all_to(fd_, bytes, error);
    if (error) {
        errno = error;
        fail();
    }
    if (::fsync(fd_) != 0) fail();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
}

void TempFile::rename_into_place() {
    if (::rename(name_.c_str(), final_.c_str()) != 0) fail();
    renamed_ = true;
}

void TempFile::fail() const { throw FileError(target_ + ": cannot write the file (" + std::strerror(errno) + ")."); }

void write_through(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Without O_NONBLOCK a FIFO nobody reads would hold us forever; no
    // O_CREAT or O_TRUNC: the file is there and stays what it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO)
            throw FileError(path + ": is a FIFO that no program is reading; start the program that reads it first.");
        throw FileError(path + ": cannot write the file (" + std::strerror(errno) + ").");
    }
    struct stat st;
    const bool stream = ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    const int flags = ::fcntl(fd, F_GETFL);
    if (!stream || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        throw FileError(path + ": changed while it was written; nothing was written to it.");
    }
    // A reader that goes away is an error to report, not a SIGPIPE that
    // ends the program with its temporaries left behind.
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    int error = 0;
    write_all_to(fd, bytes, error);
    if (error == EPIPE) {
        const timespec now{0, 0};
        ::sigtimedwait(&pipe_signal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (::close(fd) != 0 && !error) error = errno;
    if (error == EPIPE) throw FileError(path + ": the program reading it stopped before all was written.");
    if (error) throw FileError(path + ": cannot write the file (" + std::strerror(error) + ").");
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (output_target(path).stream) return write_through(path, bytes);
    TempFile temp(path);
    temp.write_all(bytes);
    temp.rename_into_place();
}

}  // namespace files
