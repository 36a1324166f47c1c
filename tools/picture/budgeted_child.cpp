// A child process on a budget, watched through /proc.
#include "tools/picture/budgeted_child.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace picture {

namespace {

// How often the child's figures are read.
constexpr int kWatchMilliseconds = 10;

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

[[noreturn]] void child(int fd, const Budget& budget,
                        const std::function<std::vector<std::uint8_t>()>& work) {
    // Should the parent die first, the child goes with it; and should the
    // parent's watch fail, the kernel stops it a little past its budget.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlim_t seconds = rlim_t(std::ceil(budget.seconds)) + 2;
    const rlimit cpu = {seconds, seconds + 2};
    ::setrlimit(RLIMIT_CPU, &cpu);
    int status = 1;
    try {
        const std::vector<std::uint8_t> out = work();
        if (write_all(fd, out.data(), out.size())) status = 0;
    } catch (...) {
    }
    // No exit handlers: they belong to the parent.
    ::_exit(status);
}

// Processor seconds and resident bytes from /proc/PID/stat and statm; false
// once the child is gone.
bool figures(pid_t pid, double& seconds, std::uint64_t& bytes) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) return false;
    // The fields after the command name, which is in parentheses and may
    // hold anything: state, then ten more, then user and system time.
    const char* after = std::strrchr(line, ')');
    unsigned long user = 0, system = 0;
    if (after == nullptr ||
        std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2)
        return false;
    seconds = double(user + system) / double(::sysconf(_SC_CLK_TCK));

    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    file = std::fopen(path, "r");
    if (file == nullptr) return false;
    unsigned long size = 0, resident = 0;
    const bool parsed = std::fscanf(file, "%lu %lu", &size, &resident) == 2;
    std::fclose(file);
    if (!parsed) return false;
    bytes = std::uint64_t(resident) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    return true;
}

}  // namespace

ChildOutcome run_budgeted(const Budget& budget,
                          const std::function<std::vector<std::uint8_t>()>& work) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return outcome;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1], budget, work);
    }
    ::close(fds[1]);

    // A child that waits on something rather than working is stopped by the
    // clock.
    const auto start = std::chrono::steady_clock::now();
    const auto wall = std::chrono::duration<double>(4 * budget.seconds + 2);
    ChildOutcome::End stopped = ChildOutcome::End::finished;
    bool open = true;
    while (open) {
        pollfd wait = {fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, kWatchMilliseconds);
        if (ready > 0) {
            std::uint8_t chunk[65536];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n > 0) {
                outcome.output.insert(outcome.output.end(), chunk, chunk + n);
            } else if (n == 0 || errno != EINTR) {
                open = false;
            }
        }
        double seconds = 0;
        std::uint64_t bytes = 0;
        if (stopped == ChildOutcome::End::finished && figures(pid, seconds, bytes)) {
            if (seconds > budget.seconds || std::chrono::steady_clock::now() - start > wall) {
                stopped = ChildOutcome::End::out_of_time;
            } else if (bytes > budget.bytes) {
                stopped = ChildOutcome::End::out_of_memory;
            }
            if (stopped != ChildOutcome::End::finished) ::kill(pid, SIGKILL);
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped != ChildOutcome::End::finished) {
        outcome.end = stopped;
        outcome.output.clear();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.end = ChildOutcome::End::finished;
    } else {
        // The kernel's own limit sends SIGXCPU, then SIGKILL.
        const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        outcome.end =
            signal == SIGXCPU ? ChildOutcome::End::out_of_time : ChildOutcome::End::failed;
        outcome.signal = signal;
        outcome.output.clear();
    }
    return outcome;
}

}  // namespace picture
