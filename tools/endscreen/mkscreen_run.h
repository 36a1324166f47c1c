// mkscreen_run.h - the whole mkscreen command, callable from tests without
// starting a process, and its options (mkscreen_options.def) as the
// conversion takes them, for mkloader too.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/endscreen/screen_input.h"

namespace endscreen {

tools::OptionTable mkscreen_options();

// --raw, --cp437, --utf8, --rows, --crop and --strict as the conversion
// takes them.  Throws tools::UsageError for a row that is none, or for
// --cp437 with --utf8.
ScreenOptions screen_options(const tools::Arguments& args);

// `args` excludes the program name. Returns the exit status: 0 on success
// (warnings included), 1 when the input is bad, 2 on a usage error.
int run_mkscreen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace endscreen
