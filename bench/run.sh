#!/usr/bin/env bash
# run.sh - the loader's figures: sizes, put_pixel's fast path, the wipe in
# DOSBox, recording the show as a video.  Prints figures; asserts nothing.
# Run after a build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
elf=$build/loader.elf
exe=$build/LOADER.EXE
[ -f "$exe" ] || { echo "bench: $exe is missing; build first (./run-tests.sh or cmake --build)" >&2; exit 1; }

symbol() { echo $(( 16#$(nm "$elf" | awk -v s="$1" '$3 == s { print $1 }') )); }
far=$(symbol __far_size)
stack_top=$(symbol __stack_top)
bss=$(( $(symbol __bss_end) - $(symbol __bss_start) ))
file_end=$(symbol __file_end)
near_file=$(( file_end - $(symbol __near_lma) ))
echo "LOADER.EXE: $(stat -c %s "$exe") bytes"
echo "  assets (far part): $far bytes"
echo "  code and data apart from the assets: $near_file bytes (plus $bss bytes of bss; near group with stack: $stack_top bytes)"
python3 "$here/bench/put_pixel_path.py" "$elf" | tail -n 1
cmake --build "$build" --target wipebnch >/dev/null
python3 "$here/bench/dosbox_wipe/run_wipe_bench.py" --program "$build/WIPEBNCH.EXE"
BUILD_DIR=$build bash "$here/bench/video.sh"
