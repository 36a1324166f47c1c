#!/usr/bin/env bash
# limits.sh - what the tools cost on inputs at and past their limits: peak
# memory and time of each run, from /usr/bin/time -v, on one core where
# the machine has more (the limits promise at most 1 GB and 10 s of one
# core for any input).  The rows: the pictures that once took gigabytes
# or minutes, made on the spot in a few bytes each, the largest of each of
# those kinds the limits let in, /dev/zero, and photo-like pictures of a
# camera's and a wallpaper's size; the MIDI files that once took minutes
# (240,000 zero-length notes, 65,535 tracks) and a song followed by zeros.
# Prints figures and each tool's answer; asserts nothing.  Run after a
# build.
#
# A row is `measure LABEL COMMAND...`; new rows (songs, art, messages) go
# at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
mkpicture=$build/tools/picture/mkpicture
mksong=$build/tools/song/mksong
for program in "$mkpicture" "$build/bench/picture/picture_limit_files" "$build/bench/picture/picture_bench_photos" \
    "$mksong" "$build/bench/song/song_limit_files"; do
    [ -x "$program" ] || { echo "bench: $program is missing; build first (./run-tests.sh or cmake --build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

pin=()
cores="all cores"
if [ "$(nproc --all)" -ge 2 ]; then
    pin=(taskset -c 0)
    cores="1 core"
fi

printf '%-28s %9s %8s %8s  %s\n' input "peak MB" "wall s" "cpu s" "answer ($cores)"
measure() {
    local label=$1
    shift
    local said
    /usr/bin/time -v -o "$out/time" "${pin[@]}" "$@" >"$out/said" 2>"$out/warned" || true
    # What it made, or else why not.
    [ -s "$out/said" ] || cp "$out/warned" "$out/said"
    said=$(sed "s|$out/||g" "$out/said" | head -n 1 | cut -c 1-150)
    awk -v label="$label" -v said="$said" -F': ' '
        /Maximum resident set size/ { peak = $2 / 1024 }
        /User time/ { cpu += $2 }
        /System time/ { cpu += $2 }
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = t[n] + (n > 1 ? 60 * t[n - 1] : 0) }
        END { printf "%-28s %9.0f %8.2f %8.2f  %s\n", label, peak, wall, cpu, said }' "$out/time"
}

picture() {
    measure "$(basename "$1")" "$mkpicture" -- "$1" "$out/bands.bin" "$out/palette.bin"
}

mkdir "$out/pictures"
"$build/bench/picture/picture_limit_files" "$out/pictures" >"$out/names"
while read -r name; do picture "$out/pictures/$name"; done <"$out/names"
measure /dev/zero "$mkpicture" -- /dev/zero "$out/bands.bin" "$out/palette.bin"
"$build/bench/picture/picture_bench_photos" "$out/pictures"
for photo in photo.jpg wallpaper.jpg wallpaper.png; do picture "$out/pictures/$photo"; done

mkdir "$out/songs"
"$build/bench/song/song_limit_files" "$out/songs" >"$out/names"
while read -r name; do measure "$name" "$mksong" -- "$out/songs/$name" "$out/song.cmf"; done <"$out/names"
