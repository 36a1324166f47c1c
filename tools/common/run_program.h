// run_program.h - the one way our tools and tests run another program: its
// arguments exactly as given, through no shell, so a file name may hold
// anything a user's does; no input, and what it prints kept apart from
// ours until it ends.  mkloader runs loader-sim with it, the tests run the
// tools.  POSIX only (posix_spawn).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tools {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 if it did not exit
    int signal = 0;   // the signal that stopped it, if one did
    std::string out, err;
};

// Runs `program` with `args` in `directory` (empty: this one), its standard
// input empty, and waits.  Throws std::runtime_error when it cannot start.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& directory = "") {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/run-program-";
    std::string out_name = base + "out-XXXXXX", err_name = base + "err-XXXXXX";
    const int out_fd = ::mkstemp(out_name.data());
    const int err_fd = ::mkstemp(err_name.data());
    if (out_fd < 0 || err_fd < 0) {
        const std::string why = std::strerror(errno);
        if (out_fd >= 0) ::close(out_fd), ::unlink(out_name.c_str());
        if (err_fd >= 0) ::close(err_fd), ::unlink(err_name.c_str());
        throw std::runtime_error(program + ": cannot be run (no scratch file: " + why + ").");
    }

    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::close(err_fd);

    ProgramRun run;
    if (spawned == 0) {
        int status = 0;
        pid_t waited;
        do waited = ::waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (waited == pid && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    auto text = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::string s{std::istreambuf_iterator<char>(in), {}};
        ::unlink(name.c_str());
        return s;
    };
    run.out = text(out_name);
    run.err = text(err_name);
    if (spawned != 0) throw std::runtime_error(program + ": cannot be run (" + std::strerror(spawned) + ").");
    return run;
}

}  // namespace tools
