#!/usr/bin/env python3
"""How long the loader's wipe takes in DOSBox, in emulated milliseconds.

  run_wipe_bench.py --program WIPEBNCH.EXE [--machine M ...] [--cycles N ...]

Runs WIPEBNCH.EXE headless in DOSBox once per card and cycles setting and
prints one line for each:

  wipe: svga_s3 cycles=20000: 1234 ms emulated

A benchmark: it reports and asserts nothing.  Exit status 1 only when a run
gives no figure at all (DOSBox missing, the program failed).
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

MACHINES = ["svga_s3", "svga_et4000", "svga_paradise"]
CYCLES = [20000, 50000]
RESULT = re.compile(rb"wipe (\d+) ms, (\d+) ticks")
MS_PER_TICK = 65536 * 1000 / 1193182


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="WIPEBNCH.EXE")
    parser.add_argument("--machine", action="append", choices=MACHINES,
                        help="a card to run on (repeatable; default: all three)")
    parser.add_argument("--cycles", action="append", type=int,
                        help="a fixed cycles setting (repeatable; default: 20000 and 50000)")
    args = parser.parse_args()

    failed = False
    try:
        dosbox = need_program("dosbox")
        program = need_file(args.program, "WIPEBNCH.EXE", "wipebnch")
    except Failure as e:
        print(f"run_wipe_bench: {e}")
        return 1
    for cycles in args.cycles or CYCLES:
        for machine in args.machine or MACHINES:
            try:
                ms = one_run(dosbox, program, machine, cycles)
                print(f"wipe: {machine} cycles={cycles}: {ms} ms emulated", flush=True)
            except Failure as e:
                print(f"wipe: {machine} cycles={cycles}: no figure: {e}", flush=True)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
