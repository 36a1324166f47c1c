#!/usr/bin/env python3
"""dosbox_sound_check against loader-sim's recording of the show, whatever
song the build embedded: it must take the recording, and refuse it with
each fault planted, each for its own reason.

  sound_check_test.py --sound-check dosbox_sound_check --loader-sim LOADER-SIM
                      --mkloader MKLOADER --far-image far_image.bin --other-songs CMF...

The simulated PC plays the song as DOSBox does, pass after pass, on a
clock that keeps exact time; the emulators' runs then only add their own
pacing.  Standard library only.  Exit status 0 when every case held.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import far_image  # noqa: E402

RATE = 44100
ESC = 8.0        # seconds into the show: about 7 s of the song, and the fade
HEARD_FOR = 5.0  # what the DOSBox tests ask of their recordings
TICKS_PER_SECOND_AT = 0x0C  # in the CMF header


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120)


def samples_of(wav):
    """loader-sim's WAV: 16-bit mono samples from its data chunk."""
    with open(wav, "rb") as f:
        data = f.read()
    at = data.index(b"data")
    size = struct.unpack_from("<I", data, at + 4)[0]
    return data[at + 8:at + 8 + size]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def with_clock(far, ticks_per_second):
    """The far part with its song's clock field changed: the song as the
    check expects it, at another speed than the loader plays it."""
    song = far_image.asset(far, "song")
    at = far.index(song)
    out = bytearray(far)
    struct.pack_into("<H", out, at + TICKS_PER_SECOND_AT, ticks_per_second)
    return bytes(out)


def first_sound(mono, level=200):
    """The first sample (mono, 16-bit) louder than `level`."""
    for i in range(0, len(mono) // 2):
        if abs(struct.unpack_from("<h", mono, 2 * i)[0]) > level:
            return i
    return len(mono) // 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("sound-check", "loader-sim", "mkloader", "far-image"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--other-songs", nargs="+", required=True,
                        help="CMF songs, the first unlike the build's taken as the wrong song")
    args = parser.parse_args()

    with open(args.far_image, "rb") as f:
        far = f.read()
    ours = far_image.asset(far, "song")
    ticks = struct.unpack_from("<H", ours, TICKS_PER_SECOND_AT)[0]
    other = None
    for path in args.other_songs:
        with open(path, "rb") as f:
            if f.read() != ours:
                other = path
                break

    failures = []
    with tempfile.TemporaryDirectory(prefix="sound-check-test-") as work:
        def path(name):
            return os.path.join(work, name)

        def record(exe, wav):
            argv = [args.loader_sim, "--sb", "220", "--key", f"{ESC}:esc", "--wav", wav]
            done = run(argv + (["--exe", exe] if exe else []))
            if done.returncode != 0:
                raise SystemExit(f"loader-sim failed: {done.stderr.strip()}")
            return samples_of(wav)

        mono = record(None, path("show.wav"))
        made = run([args.mkloader, "--song", other, "-o", path("OTHER.EXE"), "--far-image", path("other.far")])
        if made.returncode != 0:
            raise SystemExit(f"mkloader --song {other} failed: {made.stderr.strip()}")
        other_mono = record(path("OTHER.EXE"), path("other.wav"))

        # The music cut off 2 s after it began, as if the loader had not
        # started the song again (or stopped it).
        cut = first_sound(mono) + 2 * RATE
        stopped = mono[:2 * cut] + bytes(len(mono) - 2 * cut)
        # Stereo as DOSBox records it: both channels, or the left alone.
        both = b"".join(mono[i:i + 2] * 2 for i in range(0, len(mono), 2))
        left = b"".join(mono[i:i + 2] + b"\0\0" for i in range(0, len(mono), 2))

        # Each case: what it is, the check's options, the far part, the
        # recording, and the words a FAIL line must hold (None: it must pass).
        cases = [
            ("the show as loader-sim plays it", ["--mono"], far, mono, None),
            ("the same in stereo", [], far, both, None),
            ("the same against loader-sim's recording", ["--mono", "--like", path("show.wav")], far, mono, None),
            ("the song at its clock 5 % slow", ["--mono"], with_clock(far, ticks * 95 // 100), mono,
             ("speed", "start")),
            ("the song at its clock 5 % fast", ["--mono"], with_clock(far, ticks * 105 // 100), mono,
             ("speed", "start")),
            (f"another song ({os.path.basename(other)})", ["--mono"], far, other_mono,
             ("pitch classes", "start")),
            ("against another song's recording", ["--mono", "--like", path("other.wav")], far, mono,
             ("loader-sim's",)),
            ("silence", ["--mono"], far, bytes(len(mono)), ("no music",)),
            ("the music stopped after 2 s", ["--mono"], far, stopped, ("stopped",)),
            ("one channel silent", [], far, left, ("one channel",)),
        ]
        for name, options, image, sound, reasons in cases:
            done = run([args.sound_check, "--heard-for", str(HEARD_FOR), *options,
                        write(path("far.bin"), image), write(path("sound.raw"), sound)])
            fails = [line for line in done.stdout.splitlines() if line.startswith("FAIL: ")]
            if reasons is None:
                ok = done.returncode == 0
            else:
                ok = done.returncode == 1 and any(r in line for line in fails for r in reasons)
            print(f"{'ok' if ok else 'WRONG'}: {name}: status {done.returncode}; "
                  + (" ".join(fails) or "no failure"))
            if not ok:
                failures.append(name)
                print(done.stdout + done.stderr)
    if failures:
        print("the sound check is wrong for: " + "; ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
