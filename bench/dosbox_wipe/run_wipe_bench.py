#!/usr/bin/env python3
"""How long the loader's wipe takes in DOSBox, in emulated milliseconds and
in instructions a pixel.

  run_wipe_bench.py --program WIPEBNCH.EXE [--before OLD.EXE]
                    [--machine M ...] [--cycles N ...]

Runs WIPEBNCH.EXE headless in DOSBox once per card and cycles setting and
prints one line for each:

  wipe: svga_s3 cycles=20000: 173 ms emulated, 11.3 instructions a pixel

With core=normal and cycles=fixed N, DOSBox runs N instructions an emulated
millisecond, so ms x N / 307,200 is the wipe's instructions a pixel.  With
--before, the same runs of an older WIPEBNCH.EXE go on the same line.

The cards are DOSBox's Super VGA chips: the S3 with its VESA BIOS (the
vesa_nolfb and vesa_oldvbe machines are that chip again), the Tseng ET3000
and ET4000 and the Paradise.  On DOSBox's ET3000 the loader's detection
finds no supported card, so that line says so instead of giving a figure.

A benchmark: it reports and asserts nothing.  Exit status 1 only when a run
gives no figure where one was expected (DOSBox missing, the program failed).
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
from dosbox_run import Failure, need_file, need_program, run_headless, write_conf  # noqa: E402

MACHINES = ["svga_s3", "svga_et3000", "svga_et4000", "svga_paradise"]
CYCLES = [20000, 50000]
PIXELS = 640 * 480
RESULT = re.compile(rb"wipe (\d+) ms, (\d+) ticks")
NO_CARD = b"no supported Super VGA card"
MS_PER_TICK = 65536 * 1000 / 1193182


class NoCard(Exception):
    """The program found no card it supports on this machine."""


def one_run(dosbox, program, machine, cycles):
    work = tempfile.mkdtemp(prefix=f"wipebench-{machine}-")
    try:
        shutil.copyfile(program, os.path.join(work, "WIPEBNCH.EXE"))
        conf = os.path.join(work, "dosbox.conf")
        write_conf(conf, machine, cycles, work, ["WIPEBNCH > WIPE.TXT"])
        run_headless(dosbox, conf, work, timeout=180)
        with open(os.path.join(work, "WIPE.TXT"), "rb") as f:
            printed = f.read()
        found = RESULT.search(printed)
        if not found and NO_CARD in printed:
            raise NoCard()
        if not found:
            raise Failure(f"WIPEBNCH.EXE on {machine} printed {printed[:120]!r}, no timing.")
        ms, ticks = int(found.group(1)), int(found.group(2))
        # With n tick boundaries passed, the walk took between n - 1 and n + 1
        # ticks; outside that the PIT reading is off.
        if not (ticks - 1) * MS_PER_TICK - 1 <= ms <= (ticks + 1) * MS_PER_TICK + 1:
            print(f"note: {machine} cycles={cycles}: {ms} ms does not fit {ticks} BIOS ticks; "
                  f"the PIT reading looks wrong.")
        return ms
    finally:
        shutil.rmtree(work, ignore_errors=True)


def figure(ms, cycles):
    return f"{ms} ms emulated, {ms * cycles / PIXELS:.1f} instructions a pixel"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="WIPEBNCH.EXE")
    parser.add_argument("--before", help="an older WIPEBNCH.EXE to time beside it")
    parser.add_argument("--machine", action="append", choices=MACHINES,
                        help="a card to run on (repeatable; default: all)")
    parser.add_argument("--cycles", action="append", type=int,
                        help="a fixed cycles setting (repeatable; default: 20000 and 50000)")
    args = parser.parse_args()

    failed = False
    try:
        dosbox = need_program("dosbox")
        program = need_file(args.program, "WIPEBNCH.EXE", "wipebnch")
        before = need_file(args.before, "the older WIPEBNCH.EXE") if args.before else None
    except Failure as e:
        print(f"run_wipe_bench: {e}")
        return 1
    for cycles in args.cycles or CYCLES:
        for machine in args.machine or MACHINES:
            head = f"wipe: {machine} cycles={cycles}:"
            try:
                now = one_run(dosbox, program, machine, cycles)
                if before:
                    then = one_run(dosbox, before, machine, cycles)
                    print(f"{head} before {figure(then, cycles)}; now {figure(now, cycles)}; "
                          f"{then / now:.1f} times as fast", flush=True)
                else:
                    print(f"{head} {figure(now, cycles)}", flush=True)
            except NoCard:
                print(f"{head} no figure: the loader's detection finds no supported card here", flush=True)
            except Failure as e:
                print(f"{head} no figure: {e}", flush=True)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
