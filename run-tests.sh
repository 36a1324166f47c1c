#!/usr/bin/env bash
# run-tests.sh - builds both targets and runs every test: host tests against
# the simulated PC, and LOADER.EXE for real in DOSBox and in DOSBox-X (the
# npm package emulators, which it installs with npm ci).  Warnings are
# errors here, as in CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/packages.sh"
loader_install_packages
loader_install_node_modules "$here"

build=${BUILD_DIR:-$here/build}
jobs=$(nproc)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADER_WERROR=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
