// budgeted_child.h - work done in a child process that is stopped once it
// has used its budget of processor time or memory, so that work whose cost
// cannot be known beforehand (drawing an SVG) cannot take the machine, and
// the caller lives to say what happened.  The parent watches the child's
// figures in /proc (Linux) while it reads what the child writes.  Depends
// on POSIX fork and pipes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace picture {

struct Budget {
    double seconds = 0;       // processor time, all the child's threads together
    std::uint64_t bytes = 0;  // resident memory
};

struct ChildOutcome {
    enum class End { finished, out_of_time, out_of_memory, failed };
    End end = End::failed;
    int signal = 0;                   // what ended a failed child, if a signal did
    std::vector<std::uint8_t> output;  // what `work` returned (finished only)
};

// Runs `work` in a child process and hands back what it returns.  The
// child must not rely on threads the parent had running (only the calling
// thread goes on in it), and its exceptions end it as failed: `work` should
// turn its errors into output of its own.
ChildOutcome run_budgeted(const Budget& budget,
                          const std::function<std::vector<std::uint8_t>()>& work);

}  // namespace picture
