#!/usr/bin/env bash
# run-show.sh - builds LOADER.EXE and starts it in DOSBox with an S3 card
# (VESA BIOS) and a Sound Blaster 16 at 220h, which shows and plays the
# whole show.  Press Esc to end it.
#
# Without a display it plays the show in the simulated PC instead, with the
# same cards and Esc once the build's song has played through, and says
# where the screenshots, the sound and the video of it went.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/packages.sh"
loader_install_packages

build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target loader loader-sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    out=$build/show
    mkdir -p "$out"
    echo "There is no display here, so DOSBox cannot open a window."
    # Esc once the song the build embeds has played through, and 3 s into
    # its second pass, so the loop is heard too.
    song=$out/embedded_song.cmf
    python3 "$here/scripts/far_image.py" "$build/generated/far_image.bin" song "$song"
    check=$("$build/tools/song/mksong" --check "$song" 2>&1 || true)
    if [[ $check =~ ([0-9]+)\ ticks\ \(([0-9:.]+)\ at\ ([0-9]+)\ ticks\ per\ second\) ]]; then
        length=${BASH_REMATCH[2]}
        esc=$(awk -v t="${BASH_REMATCH[1]}" -v r="${BASH_REMATCH[3]}" 'BEGIN { printf "%.1f", t / r + 3 }')
        echo "Playing the show in the simulated PC instead; the song lasts $length, so Esc is"
        echo "pressed at $esc s, once it has played through and started again."
    else
        esc=78
        echo "Playing the show in the simulated PC instead.  The song's length could not be read"
        echo "(mksong --check $song said: $check), so Esc is pressed at $esc s."
    fi
    fade=$(awk -v e="$esc" 'BEGIN { print e + 0.5 }')
    limit=$(awk -v e="$esc" 'BEGIN { print int(e) + 60 }')
    "$build/runner/loader-sim" --svga vesa --sb 220 --key "$esc:esc" --time-limit "$limit" \
        --video "$out/show.mp4" --wav "$out/show.wav" \
        --screenshot 0.3:"$out/wipe.png" --screenshot 3:"$out/picture.png" \
        --screenshot "$fade:$out/fade.png" --final-screen "$out/end.png" --print-screen
    echo "Screenshots: $out/wipe.png (the wipe), $out/picture.png, $out/fade.png, $out/end.png (the end screen)"
    echo "Sound of the whole show: $out/show.wav; video with its sound: $out/show.mp4"
    exit 0
fi

run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp "$build/LOADER.EXE" "$run/"
cat > "$run/show.conf" <<CONF
[sdl]
fullscreen=false
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core=normal
cycles=max
[mixer]
nosound=false
[sblaster]
sbtype=sb16
sbbase=220
irq=7
dma=1
hdma=5
oplmode=auto
[autoexec]
mount c "$run"
c:
LOADER.EXE
CONF
echo "Starting LOADER.EXE in DOSBox; press Esc to end the show, then type 'exit' to close DOSBox."
dosbox -conf "$run/show.conf"
