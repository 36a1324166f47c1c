#!/usr/bin/env bash
# mkloader.sh - how long mkloader takes, on two cores, to make a loader from
# a photo, a three-minute song and art, with --preview as a video and as
# stills, loader-sim's stills alone, and our own files.  Prints
# figures; asserts nothing.  Run after a build.
#
# BENCH_PHOTO names a photo of your own; without it a true-colour picture
# is made with ffmpeg (a 4000 x 3000 JPEG where mkpicture reads JPEG, else a
# 640 x 480 PNG).  The song is three minutes of chords on four channels
# with drums; the art is the loader's own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
mkloader=$build/tools/mkloader/mkloader
[ -x "$mkloader" ] || { echo "bench: $mkloader is missing; build first (./run-tests.sh or cmake --build)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

photo=${BENCH_PHOTO:-}
if [ -z "$photo" ]; then
    # Smooth shapes under fine noise: many colours, as a photo has.
    if "$build/tools/picture/mkpicture" --help | grep -qi jpeg; then
        photo=$out/photo.jpg size=4000x3000
    else
        photo=$out/photo.png size=640x480
    fi
    ffmpeg -v error -f lavfi -i "mandelbrot=size=$size,noise=alls=24:allf=u" -frames:v 1 "$photo"
fi
python3 - "$out/song.mid" <<'EOF'
import struct, sys
def var(n):
    out = [n & 0x7F]
    while n > 0x7F:
        n >>= 7
        out.insert(0, (n & 0x7F) | 0x80)
    return bytes(out)
ev = [(0, b'\xFF\x51\x03\x07\xA1\x20'), (0, b'\xBB\x67\x01')]  # 120 a minute; rhythm mode
ev += [(0, bytes([0xC0 | ch, p])) for ch, p in ((0, 0), (1, 2), (2, 4), (3, 1))]
for beat in range(360):  # three minutes of half seconds
    notes = [(0, 60 + beat % 12), (1, 36 + beat % 5), (2, 67 - beat % 7), (3, 72 + beat % 3), (11, 36)]
    ev += [(48 if beat and not i else 0, bytes([0x90 | c, n, 90])) for i, (c, n) in enumerate(notes)]
    ev += [(48 if not i else 0, bytes([0x80 | c, n, 0])) for i, (c, n) in enumerate(notes)]
track = b''.join(var(d) + e for d, e in ev) + b'\x00\xFF\x2F\x00'
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) + b'MTrk' +
                              struct.pack('>I', len(track)) + track)
EOF
args=(--picture "$photo" --art "$here/assets/endscreen.ans" --song "$out/song.mid"
      --instruments "$here/assets/song/instruments.txt" -o "$out/LOADER.EXE")

source "$here/bench/two_cores.sh"
seconds() { { time "${pin[@]}" "$mkloader" "$@" >/dev/null 2>&1; } 2>&1; }

"$mkloader" "${args[@]}" | sed 's/^/  /'
runs=()
for _ in 1 2 3; do runs+=("$(seconds "${args[@]}")"); done
echo "mkloader, a photo ($(basename "$photo")), a three-minute song and art, $cores: ${runs[*]} s (three runs)"
echo "the same with --preview show.mp4 (Esc at 120 s), $cores: $(seconds "${args[@]}" --preview "$out/show.mp4") s"
echo "the same with --preview shot.png (two stills), $cores: $(seconds "${args[@]}" --preview "$out/shot.png") s"
stills() { { time "${pin[@]}" "$build/runner/loader-sim" --exe "$out/LOADER.EXE" --stills "$out/stills" >/dev/null 2>&1; } 2>&1; }
runs=()
for _ in 1 2 3; do runs+=("$(stills)"); done
echo "loader-sim --stills of that loader, $cores: ${runs[*]} s (three runs)"
runs=()
for _ in 1 2 3; do runs+=("$(seconds -o "$out/OURS.EXE")"); done
echo "mkloader with our own files (our title as the build made it), $cores: ${runs[*]} s (three runs)"
