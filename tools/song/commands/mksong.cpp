// mksong.cpp - build tool: a MIDI or CMF song in, the loader's CMF song out.
#include <iostream>
#include <string>
#include <vector>

#include "tools/song/commands/mksong_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = song::run_mksong(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
