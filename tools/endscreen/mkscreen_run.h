// mkscreen_run.h - the whole mkscreen command, callable from tests without
// starting a process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace endscreen {

// `args` excludes the program name. Returns the exit status: 0 on success
// (warnings included), 1 when the input is bad, 2 on a usage error.
int run_mkscreen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace endscreen
