#!/usr/bin/env bash
# music.sh - what the music costs: the FM driver's size and the instructions
# and port accesses of its timer ticks over one pass of the embedded song
# (its DOS image on a CPU emulator), and how long the simulated PC takes to
# play the whole show with the song.  Prints figures; asserts nothing.  Run
# after a build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
gen=$build/generated
bench=$build/bench/fmdriver/fmdriver_bench
[ -x "$bench" ] || { echo "bench: $bench is missing; build first (./run-tests.sh or cmake --build)" >&2; exit 1; }
# The song the build embedded, from its far part.
song=$(mktemp --suffix=.cmf)
trap 'rm -f "$song"' EXIT
python3 "$here/scripts/far_image.py" "$gen/far_image.bin" song "$song"
"$bench" "$gen/fm_driver.bin" "$build/fmdriver/fmdriver_image.elf" "$song"

pin=()
if [ "$(nproc --all)" -ge 2 ]; then pin=(taskset -c 0,1); fi
TIMEFORMAT=%R
runs=()
for _ in 1 2 3; do
    runs+=("$({ time "${pin[@]}" "$build/runner/loader-sim" --sb 220 --key 78:esc >/dev/null; } 2>&1)")
done
echo "the whole show with the song in the simulated PC (Esc at 78 s, after the song's first restart):" \
    "${runs[*]} s of wall time (three runs)"
