// run_program.cpp - posix_spawn with its output read through two pipes.
#include "tools/common/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/common/interruptions.h"

extern char** environ;

namespace tools {

namespace {

// Both pipes read to their end, whichever the program fills first.
void read_until_closed(int out_fd, int err_fd, std::string& out, std::string& err) {
    // poll skips an entry whose descriptor is negative, so setting fd to -1 below retires a
    // finished pipe while the other is still read.
    pollfd fds[] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN: a closed write end may report only POLLHUP,
            // and the read that follows then returns 0 and retires the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                into[i]->append(chunk, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& directory) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe's own descriptors out of spawned programs; the copies that
    // adddup2 makes at 1 and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(program + ": cannot be run (" + std::strerror(errno) + ").");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // close may overwrite errno, so the reason pipe2 failed is kept first.
        const int saved = errno;
        ::close(out[0]), ::close(out[1]);
        throw std::runtime_error(program + ": cannot be run (" + std::strerror(saved) + ").");
    }

    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn is done.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // File actions run in the child before the program is executed, so a relative program path is
    // resolved from this directory.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // A tool that takes its signals on a thread of its own has them
    // blocked; the program it runs must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the empty mask set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int spawned = 0;
    std::optional<EndedOnSignal> guard;
    without_interruption([&] {
        spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        if (spawned == 0) guard.emplace(pid);
    });
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);

    ProgramRun run;
    if (spawned == 0) {
        // Reads before waiting: a program blocked on a full pipe would never exit. The end comes
        // only because our write ends were closed above.
        read_until_closed(out[0], err[0], run.out, run.err);
        int status = 0;
        pid_t waited;
        do waited = ::waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        // Exit code 3 gives status 3 and signal 0; death by SIGKILL leaves status -1 and sets
        // signal 9.
        if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (waited == pid && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        guard.reset();
    }
    ::close(out[0]);
    ::close(err[0]);
    // posix_spawn returns its error number instead of setting errno; the throw waits until both
    // read ends are closed.
    if (spawned != 0) throw std::runtime_error(program + ": cannot be run (" + std::strerror(spawned) + ").");
    return run;
}

}  // namespace tools
