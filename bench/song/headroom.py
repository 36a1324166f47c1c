#!/usr/bin/env python3
"""How close the loader's songs come to clipping in DOSBox: each loader run
headless with a Sound Blaster 16 at 220h at DOSBox's default mixer, its
sound recorded through SDL's disk audio driver, and the samples counted
that sit at full scale.

  headroom.py --build BUILD [--seconds N] [--ours-seconds N]

The loaders: the build's own (our song), and two that BUILD's mkloader
makes from our band sample (a minute of it, written by write_sample_songs):
as written, and with every note and channel at full level (velocity,
volume and expression 127), the loudest chords a file can ask for.  Prints
a line each:

  headroom: band: 44.4 s, 252 samples at full scale, peak 32767 (0.0 dB below full scale)

The recording runs at real time (SDL's disk driver paces its blocks), so a
song costs its seconds.  A benchmark: it reports and asserts nothing; the
exit status is 1 only when a run gives no figure (DOSBox missing, nothing
recorded).
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
from dosbox_run import (AUDIO_FILE, AUDIO_RATE, Failure, dosbox_env, need_file, need_program,  # noqa: E402
                        start_process, stop_process, write_conf)

FULL_SCALE = 32767


def full_level(midi):
    """The MIDI file with every note on at velocity 127 and every volume and
    expression change at 127; the framing is kept, running status and all."""
    out = bytearray(midi[:14])
    at = 14
    while at + 8 <= len(midi):
        length = struct.unpack(">I", midi[at + 4:at + 8])[0]
        track = bytearray(midi[at + 8:at + 8 + length])
        i, running = 0, 0
        while i < len(track):
            while track[i] & 0x80:  # the delta time
                i += 1
            i += 1
            status = track[i]
            if status & 0x80:
                i += 1
            else:
                status = running
            if status == 0xFF or status in (0xF0, 0xF7):
                i += 1 if status == 0xFF else 0
                n = 0
                while True:
                    n = n << 7 | (track[i] & 0x7F)
                    i += 1
                    if not track[i - 1] & 0x80:
                        break
                i += n
                continue
            running = status
            kind = status & 0xF0
            if kind == 0x90 and track[i + 1]:
                track[i + 1] = 127
            if kind == 0xB0 and track[i] in (7, 11):
                track[i + 1] = 127
            i += 1 if kind in (0xC0, 0xD0) else 2
        out += midi[at:at + 8] + track
        at += 8 + length
    return bytes(out)


def record(dosbox, exe, seconds, work):
    """The loader's sound for `seconds` of real time after DOSBox starts."""
    shutil.copyfile(exe, os.path.join(work, "LOADER.EXE"))
    conf = os.path.join(work, "dosbox.conf")
    write_conf(conf, "svga_s3", 20000, work, ["LOADER.EXE"], sb_base="220")
    proc = start_process([dosbox, "-conf", conf], dosbox_env(work), os.path.join(work, "dosbox.log"))
    try:
        time.sleep(seconds)
    finally:
        stop_process(proc)
    path = os.path.join(work, AUDIO_FILE)
    if not os.path.exists(path):
        raise Failure(f"{exe}: DOSBox recorded no sound.")
    with open(path, "rb") as f:
        data = f.read()
    return struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])


def main():
    parser = argparse.ArgumentParser(description="Counts DOSBox's samples at full scale for our songs.")
    parser.add_argument("--build", required=True, help="the build folder (LOADER.EXE, mkloader, write_sample_songs)")
    parser.add_argument("--seconds", type=float, default=45.0, help="how long to record the band (default 45)")
    parser.add_argument("--ours-seconds", type=float, default=88.0,
                        help="how long to record our own song (default 88: all of it)")
    args = parser.parse_args()
    try:
        dosbox = need_program("dosbox")
        ours = need_file(os.path.join(args.build, "LOADER.EXE"), "the loader", "loader")
        mkloader = need_file(os.path.join(args.build, "tools", "mkloader", "mkloader"), "mkloader", "mkloader")
        writer = need_file(os.path.join(args.build, "tools", "song", "write_sample_songs"), "write_sample_songs",
                           "write_sample_songs")
        with tempfile.TemporaryDirectory(prefix="headroom-") as work:
            subprocess.run([writer, work, "60"], check=True)
            band = os.path.join(work, "band.mid")
            loud = os.path.join(work, "band at full level.mid")
            with open(band, "rb") as f, open(loud, "wb") as g:
                g.write(full_level(f.read()))
            loaders = [("our song", ours, args.ours_seconds)]
            for name, song in (("band", band), ("band at full level", loud)):
                exe = os.path.join(work, name + ".exe")
                subprocess.run([mkloader, "--song", song, "-o", exe], check=True, capture_output=True)
                loaders.append((name, exe, args.seconds))
            for name, exe, seconds in loaders:
                run_dir = os.path.join(work, "run")
                os.makedirs(run_dir)
                samples = record(dosbox, exe, seconds, run_dir)
                shutil.rmtree(run_dir)
                recorded = len(samples) / 2 / AUDIO_RATE
                at_full = sum(1 for v in samples if v >= FULL_SCALE or v <= -FULL_SCALE)
                peak = min(max((abs(v) for v in samples), default=0), FULL_SCALE)
                below = 20 * math.log10(FULL_SCALE / peak) if peak else float("inf")
                print(f"headroom: {name}: {recorded:.1f} s, {at_full} samples at full scale, peak {peak} "
                      f"({below:.1f} dB below full scale)", flush=True)
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"headroom: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
