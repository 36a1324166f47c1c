// run_program.h - the one way our tools and tests run another program: its
// arguments exactly as given, through no shell, so a file name may hold
// anything a user's does; no input, and what it prints kept apart from
// ours until it ends.  mkloader runs loader-sim with it, the tests run the
// tools.  A tool that stops on a signal ends the program it waits for
// (interruptions.h).  POSIX only (posix_spawn).
#pragma once

#include <string>
#include <vector>

namespace tools {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 if it did not exit
    int signal = 0;   // the signal that stopped it, if one did
    std::string out, err;
};

// Runs `program` with `args` in `directory` (empty: this one), its standard
// input empty and no signal blocked, and waits.  Throws std::runtime_error
// when it cannot start.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& directory = "");

}  // namespace tools
