#!/usr/bin/env bash
# run.sh - the loader's figures: sizes, the wipe's inner loop from the
# disassembly, the wipe counted on each chip on a CPU emulator in the
# simulated PC and timed in DOSBox, each beside the same figure for an
# older tree; what the music costs; how long a song takes to convert;
# recording the show as a video; making a loader with mkloader; converting a
# camera's photo and a wallpaper.  Prints figures; asserts nothing.  Run
# after a build.
#
# BENCH_BEFORE names the older tree as a commit (default: the last one
# before the faster wipe); it is built once under $BUILD_DIR/bench-before.
# BENCH_BEFORE=none leaves it out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
before=${BENCH_BEFORE:-f297cdd}
exe=$build/LOADER.EXE
[ -f "$exe" ] || { echo "bench: $exe is missing; build first (./run-tests.sh or cmake --build)" >&2; exit 1; }

# A build of the older tree, from git, with only what the figures need.
before_build=
b_file= b_far= b_near= b_loop=
if [ "$before" != none ]; then
    dir=$build/bench-before/$before
    if [ ! -f "$dir/build/WIPEBNCH.EXE" ]; then
        echo "bench: building $before for the figures before (once, into $dir)"
        rm -rf "$dir"
        mkdir -p "$dir/src"
        if git -C "$here" archive "$before" | tar -x -C "$dir/src" &&
            cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir/build.log" 2>&1 &&
            cmake --build "$dir/build" -j"$(nproc)" --target loader wipebnch >>"$dir/build.log" 2>&1; then
            :
        else
            echo "bench: $before did not build (see $dir/build.log); figures for now only"
        fi
    fi
    [ -f "$dir/build/WIPEBNCH.EXE" ] && before_build=$dir/build
fi

symbol() { echo $(( 16#$(nm "$1" | awk -v s="$2" '$3 == s { print $1 }') )); }
# The far part and the near group from LOADER.EXE's header: the load module
# up to CS is the assets, the rest the code and data.
exe_parts() {
    python3 -c 'import struct, sys
b = open(sys.argv[1], "rb").read()
last, pages, _, header = struct.unpack_from("<4H", b, 2)
cs = struct.unpack_from("<H", b, 22)[0]
module = pages * 512 - (512 - last if last else 0) - header * 16
print(cs * 16, module - cs * 16)' "$1"
}
sizes() {
    local elf=$1/loader.elf
    echo "$(stat -c %s "$1/LOADER.EXE") $(exe_parts "$1/LOADER.EXE")" \
        "$(( $(symbol "$elf" __bss_end) - $(symbol "$elf" __bss_start) ))" \
        "$(python3 "$here/bench/wipe_loop.py" "$elf")"
}
read -r file far near bss loop < <(sizes "$build")
if [ -n "$before_build" ]; then
    read -r b_file b_far b_near b_bss b_loop < <(sizes "$before_build")
    was() { echo " (before: $1)"; }
else
    was() { :; }
fi
echo "LOADER.EXE: $file bytes$(was "$b_file")"
echo "  assets (far part): $far bytes$(was "$b_far")"
echo "  code and data apart from the assets: $near bytes$(was "$b_near"), plus $bss bytes of bss"
echo "the wipe's inner loop, a pixel on the screen in the bank mapped (disassembly):" \
    "$loop instructions$(was "$b_loop")"

cmake --build "$build" --target wipebnch wipe_count >/dev/null
"$build/bench/wipe_count/wipe_count" "$exe" "$build/loader.elf" "$build/generated/far_image.bin"
python3 "$here/bench/dosbox_wipe/run_wipe_bench.py" --program "$build/WIPEBNCH.EXE" \
    ${before_build:+--before "$before_build/WIPEBNCH.EXE"}
BUILD_DIR=$build bash "$here/bench/music.sh"
BUILD_DIR=$build bash "$here/bench/song.sh"
BUILD_DIR=$build bash "$here/bench/video.sh"
BUILD_DIR=$build bash "$here/bench/mkloader.sh"
BUILD_DIR=$build bash "$here/bench/picture.sh"
BUILD_DIR=$build bash "$here/bench/web.sh"
