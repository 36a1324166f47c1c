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
# The other inputs past what the tools read: /dev/zero as each kind, a FIFO
# no one writes to as the song, a song followed by 2 GB of zeros (sparse).
tools=$build/tools
song=$build/generated/default_song.mid
mkfifo "$out/fifo.mid"
cp "$song" "$out/padded.mid"
truncate -s 2148000000 "$out/padded.mid"
measure "/dev/zero as art" "$tools/endscreen/mkscreen" -- /dev/zero "$out/art.bin"
measure "/dev/zero as message" "$tools/mkloader/mkloader" --message /dev/zero -o "$out/out.exe"
measure "/dev/zero as song" "$tools/song/mksong" -- /dev/zero "$out/song.cmf"
measure "/dev/zero as bank" "$tools/song/mksong" --instruments /dev/zero -- "$song" "$out/song.cmf"
measure "FIFO as song" "$tools/song/mksong" -- "$out/fifo.mid" "$out/song.cmf"
measure "song + 2 GB of zeros" "$tools/song/mksong" -- "$out/padded.mid" "$out/song.cmf"
measure "the same, mkloader" "$tools/mkloader/mkloader" --song "$out/padded.mid" -o "$out/out.exe"
# And the largest each of those limits lets in: 9,990 rows of art with
# every cell in RGB colour (at most 10,000 rows are taken), a message of
# 1 MB (refused once converted), a bank of comments.
cell=$'\e[38;2;200;100;50mX'
head -n 9990 <(yes "$(printf "$cell%.0s" {1..80})") >"$out/art.ans"
{ head -c 999999 /dev/zero | tr '\0' x; printf '$'; } >"$out/message.txt"
head -c 16000000 <(yes '# a comment') >"$out/bank.txt"
"$mkpicture" -- "$build/generated/title.png" "$out/bands.bin" "$out/palette.bin" >/dev/null
"$tools/endscreen/mkscreen" -- "$here/assets/endscreen.ans" "$out/end.bin"
measure "art of 14 MB" "$tools/endscreen/mkscreen" -- "$out/art.ans" "$out/art.bin"
measure "message of 1 MB" "$tools/assetpack/assetpack" --message "$out/message.txt" --palette "$out/palette.bin" \
    --end-screen "$out/end.bin" --song "$build/generated/default_song.cmf" \
    --driver "$build/generated/fm_driver.bin" --bands "$out/bands.bin" -- "$out/far.bin"
measure "bank of 16 MB" "$tools/song/mksong" --instruments "$out/bank.txt" -- "$song" "$out/song.cmf"
"$build/bench/picture/picture_bench_photos" "$out/pictures"
for photo in photo.jpg wallpaper.jpg wallpaper.png; do picture "$out/pictures/$photo"; done

mkdir "$out/songs"
"$build/bench/song/song_limit_files" "$out/songs" >"$out/names"
while read -r name; do measure "$name" "$mksong" -- "$out/songs/$name" "$out/song.cmf"; done <"$out/names"
