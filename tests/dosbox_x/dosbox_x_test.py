#!/usr/bin/env python3
"""LOADER.EXE end to end in DOSBox-X, against loader-sim's run of the same show.

  dosbox_x_test.py --machine M [--sbtype T --sbbase PORT [--oplemu E]]
                   [--cputype 286|8086] --node NODE --emulators DIST
                   --loader LOADER.EXE --fixture FIXTURE.EXE --vectors VECTORS.COM
                   --loader-sim LOADER-SIM --sound-check dosbox_sound_check
                   --far-image far_image.bin --output DIR

DOSBox-X is the WebAssembly build of the npm package "emulators" (DIST is
its dist folder), run headless under Node by dosbox_x_session.js.  The same
cards run in the simulated PC first, and what DOSBox-X shows and plays must
be what loader-sim shows and plays: the picture pixel for pixel against
loader-sim's screenshot, the text memory the loader leaves behind byte for
byte against loader-sim's, the sound's pitch classes against loader-sim's
recording (and its notes against the song's, as in the DOSBox tests), or
silence without a card.  Keys typed during the show must do nothing, and
FIXTURE.EXE's records must show the machine as only Esc had touched it.
vgaonly must print the message the build embedded, as loader-sim does: to
the console, which the package hands over without its bytes above 7Fh, and
on the screen, which the fixture records; with --cputype 286 or 8086 the
loader must print its one line about the processor, end with status 1 and
leave every vector as it was (VECTORS.COM, 8086 code, records them, as our
fixture cannot run there).  The run's screenshots, sound.wav and files of
a failed run stay in --output.

Exit status 0: every check held; 1: a check failed or the case could not run.
"""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "dosbox"))
from dosbox_run import Failure, need_file, raise_on_signals, read_png, stop_process  # noqa: E402
from dosbox_test import (  # noqa: E402
    IGNORED_KEYS, RUN_LOADER, Assets, Checks, Record, check_keys_arrive, run_case,
    check_show_record, check_vectors, describe_row_mismatch, loudest_rms, picture_difference,
    run_sound_check, save_wav, wait_for, wait_for_picture,
)

# DOSBox-X's machines and the card loader-sim plays for each.
CARDS = {"svga_s3": "vesa", "vesa_oldvbe10": "vesa", "svga_et4000": "et4000",
         "svga_paradise": "paradise", "vgaonly": "none"}
OLD_CPU_LINE = b"This loader needs a 386 or later.\r\n"
# What DOS does to the vectors on any EXEC, from a program that changes
# nothing; it prints nothing, so its output needs no file.
RUN_CONTROL_QUIET = "FIXTURE RUN FIXTURE.EXE CONTROL.DAT"
RATE = 44100
# Seconds of the song to hear before Esc, and the simulated PC's Esc.
LISTEN = 6.0
SIM_ESC = 3.0


class DosboxX:
    """One DOSBox-X under Node: dosbox_x_session.js spoken to line by line."""

    def __init__(self, node, emulators, work):
        self.work = work
        self.shots = os.path.join(work, "shots")
        os.makedirs(self.shots, exist_ok=True)
        self.shot_count = 0
        self.log = os.path.join(work, "dosbox-x.log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                [node, os.path.join(HERE, "dosbox_x_session.js"), emulators],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, start_new_session=True)
        self.answers = []
        self.ready = threading.Condition()
        threading.Thread(target=self._read_answers, daemon=True).start()

    def _read_answers(self):
        for line in self.proc.stdout:
            with self.ready:
                self.answers.append(line)
                self.ready.notify()
        with self.ready:
            self.answers.append(None)
            self.ready.notify()

    def command(self, timeout=30.0, **command):
        self.check_alive()
        self.proc.stdin.write(json.dumps(command).encode() + b"\n")
        self.proc.stdin.flush()
        with self.ready:
            if not self.ready.wait_for(lambda: self.answers, timeout):
                raise Failure(f"DOSBox-X did not answer {command['op']} within {timeout:.0f} s.")
            line = self.answers.pop(0)
        if line is None:
            raise Failure(f"DOSBox-X ended while asked to {command['op']}; its log ends:\n{self.log_tail()}")
        answer = json.loads(line)
        if "error" in answer and command["op"] != "read":
            raise Failure(f"DOSBox-X could not {command['op']}: {answer['error']}.")
        return answer

    def log_tail(self, lines=15):
        with open(self.log, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def check_alive(self):
        if self.proc.poll() is not None:
            raise Failure(f"Node running DOSBox-X exited (status {self.proc.returncode}); "
                          f"its log ends:\n{self.log_tail()}")

    def start(self, conf, files):
        self.command(op="start", conf=conf, files=files, timeout=60)

    def screenshot(self):
        self.shot_count += 1
        path = os.path.join(self.shots, f"shot_{self.shot_count:03d}.png")
        self.command(op="screenshot", path=path)
        return path, read_png(path)

    def key(self, *keys):
        self.command(op="keys", keys=list(keys))

    def files(self):
        return self.command(op="files")["files"]

    def read(self, name):
        """A file of the emulated drive into the work folder; False when it is not there."""
        return "error" not in self.command(op="read", name=name, path=os.path.join(self.work, name))

    def sound(self, path):
        return self.command(op="sound", path=path, timeout=60)

    def printed_between(self, before, after):
        """What DOS printed between two lines the batch file echoes (as the
        package hands it over: decoded as UTF-8)."""
        text = self.command(op="console")["text"]
        start = text.find(before + "\r\n")
        end = text.find(after + "\r\n", start + 1)
        if start < 0 or end < 0:
            raise Failure(f"the console shows no {before} ... {after}: {text[-200:]!r}")
        return text[start + len(before) + 2:end]

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.command(op="exit", timeout=10)
            except Failure:
                pass
        stop_process(self.proc)


def write_conf(machine, commands, cputype="386", sbtype=None, sbbase=None, oplemu="default"):
    """DOSBox-X with nothing but the card and the Sound Blaster asked for;
    the folder DOSBox-X is given is its C:.  10,000 instructions an emulated
    millisecond (a fast 386): the loader's wait loop keeps the emulated CPU
    busy, so DOSBox-X's own work grows with the setting, and its sound falls
    behind once the host cannot keep up (at 30,000 it did, on two busy
    cores)."""
    sound = [f"sbtype={sbtype}", f"sbbase={sbbase}", "irq=7", "dma=1", "hdma=5", "oplmode=auto",
             f"oplemu={oplemu}", f"oplrate={RATE}"] if sbtype else ["sbtype=none"]
    return "\n".join([
        "[dosbox]", f"machine={machine}", "memsize=16",
        "[cpu]", "core=normal", f"cputype={cputype}", "cycles=fixed 10000",
        "[mixer]", f"rate={RATE}",
        "[sblaster]", *sound,
        "[gus]", "gus=false",
        "[speaker]", "pcspeaker=false", "tandy=off",
        "[midi]", "mpu401=none", "mididevice=none",
        "[dos]", "xms=true", "ems=true", "umb=true", "keyboardlayout=none",
        "[autoexec]", "mount c .", "c:", *commands, "",
    ])


def run_sim(args, work, esc, sound):
    """loader-sim on the same cards, with the assets of the loader DOSBox-X
    runs: its picture, text memory, sound and print."""
    card = CARDS[args.machine]
    out = {name: os.path.join(work, f"sim_{name}") for name in ("picture.png", "cells.bin", "sound.wav")}
    argv = [args.loader_sim, "--exe", args.loader, "--svga", card, "--key", f"{esc}:esc",
            "--text-cells", out["cells.bin"]]
    if card != "none":
        argv += ["--screenshot", f"{esc - 0.1}:{out['picture.png']}"]
    if sound:
        argv += ["--sb", args.sbbase, "--wav", out["sound.wav"]]
    done = subprocess.run(argv, capture_output=True, timeout=120)
    if done.returncode not in (0, 36):  # the no-SVGA exit's status is the print's AL, 24h
        raise Failure(f"loader-sim {' '.join(argv[1:])} failed (status {done.returncode}): "
                      f"{done.stderr.decode(errors='replace').strip()}")
    out["printed"] = done.stdout
    return out


def check_sound(checks, args, work, output, dosbox, sim):
    raw = os.path.join(work, "sound.raw")
    got = dosbox.sound(raw)
    if not checks.expect(got["rate"] == RATE and got["channels"] == 1,
                         f"DOSBox-X's sound comes at {got['rate']} Hz in {got['channels']} channels, "
                         f"not {RATE} Hz mono."):
        return
    save_wav(raw, os.path.join(output, "sound.wav"), RATE, 1)
    if not args.sbtype:
        with open(raw, "rb") as f:
            data = f.read()
        samples = struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])
        loudest = loudest_rms(samples, RATE // 2)
        print(f"sound: {len(samples) / RATE:.1f} s recorded, loudest half second at {loudest:.0f} RMS")
        checks.expect(loudest < 50, f"without a Sound Blaster the show made sound ({loudest:.0f} RMS).")
        return
    # The music must go on pass after pass for half the time the test
    # listened: DOSBox-X's sound keeps the emulated time, which falls behind
    # the host's when the host is busy.
    status, failed, err = run_sound_check([args.sound_check, "--mono", "--like", sim["sound.wav"],
                                           "--heard-for", f"{LISTEN / 2:.1f}", args.far_image, raw])
    checks.expect(status == 0, f"with the {args.sbtype} at {args.sbbase}h the sound is not the song "
                  "loader-sim plays: " + (" ".join(failed) or f"the check ended with status {status} ({err})."))


def run_show(args, assets, work, output):
    sound = bool(args.sbtype)
    # With a card, loader-sim plays on as long as DOSBox-X will, and more.
    sim = run_sim(args, work, SIM_ESC + LISTEN if sound else SIM_ESC, sound)
    expected = read_png(sim["picture.png"]).rgb
    with open(sim["cells.bin"], "rb") as f:
        sim_cells = f.read()
    dosbox = DosboxX(args.node, args.emulators, work)
    checks = Checks()
    try:
        dosbox.start(write_conf(args.machine, [RUN_CONTROL_QUIET, RUN_LOADER + " WAIT > OUT.TXT", "FIXTURE KEYS KEYS.DAT"],
                                sbtype=args.sbtype, sbbase=args.sbbase, oplemu=args.oplemu),
                     {"LOADER.EXE": args.loader, "FIXTURE.EXE": args.fixture})
        started = time.monotonic()
        picture = wait_for_picture(dosbox, expected, timeout=60)
        complete = time.monotonic()
        shutil.copyfile(picture, os.path.join(output, "picture.png"))
        print(f"the picture was complete and loader-sim's {complete - started:.1f} s after DOSBox-X started")

        dosbox.key(*IGNORED_KEYS)
        time.sleep(1.0)  # long enough for a key that got through to start the fade
        path, image = dosbox.screenshot()
        if image.rgb != expected:
            raise Failure("a key typed during the show had an effect: the picture changed after "
                          f"{' '.join(IGNORED_KEYS)}: " + picture_difference(image, expected)
                          + f" (see shots/{os.path.basename(path)} among the run's files).")
        if sound:
            time.sleep(max(0.0, complete + LISTEN - time.monotonic()))
        dosbox.key("Escape")
        wait_for(dosbox, lambda: "STATE.DAT" in dosbox.files(), 30,
                 "the loader did not end after Esc (no STATE.DAT)")
        path, image = dosbox.screenshot()
        shutil.copyfile(path, os.path.join(output, "final_screen.png"))
        for name in ("STATE.DAT", "CONTROL.DAT", "OUT.TXT"):
            dosbox.read(name)
        check_show_record(checks, work, assets)
        text = Record(os.path.join(work, "STATE.DAT")).after.text
        checks.expect(text == sim_cells, "the text memory the loader left is not loader-sim's: "
                      + describe_row_mismatch(text, sim_cells, 0))
        check_sound(checks, args, work, output, dosbox, sim)

        # The fixture's wait takes the Esc the loader left, then our q.  Then
        # the same keys again with no filter in place, to show they do reach
        # the machine from here.
        dosbox.key("q")
        wait_for(dosbox, lambda: "KEYS.DAT" in dosbox.files(), 20,
                 "the key log did not start after q (the fixture's WAIT did not end)")
        dosbox.key(*IGNORED_KEYS, "q")
        wait_for(dosbox, lambda: dosbox.files().get("KEYS.DAT"), 20, "the key log was not written after q")
        dosbox.read("KEYS.DAT")
        check_keys_arrive(checks, os.path.join(work, "KEYS.DAT"))
    finally:
        dosbox.stop()
    return checks


def run_until(dosbox, name, timeout, what):
    wait_for(dosbox, lambda: name in dosbox.files(), timeout, what)


# A batch file around the loader: the loader's print goes to the console,
# between two lines it echoes (DOSBox-X's WebAssembly build can crash closing
# a redirected file a program has written, at the program's exit), and its
# exit status is told apart by IF ERRORLEVEL jumps (DOSBox-X makes the file
# of "if errorlevel 1 echo x> F" even when the test is false).
def batch(work, before, loader, after):
    lines = ["@echo off", *before, "echo [loader]", loader, "echo [back]",
             "if errorlevel 2 goto more", "if errorlevel 1 goto one",
             "echo zero> STATUS.TXT", "goto done",
             ":one", "echo one> STATUS.TXT", "goto done",
             ":more", "echo more> STATUS.TXT",
             ":done", *after, "echo done> DONE.TXT"]
    path = os.path.join(work, "RUN.BAT")
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return path


def ascii_of(text):
    """The characters below 80h of what was printed: what the package's
    console keeps.  It hands the console over as text without a byte above
    7Fh (seen: 82h, F9h and even the UTF-8 pair C3h A9h left out), so only
    these compare exactly; the screen holds the rest (screen_after_print)."""
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    return "".join(c for c in text if c < "\x80")


# The codes the console may act on rather than draw (bell, backspace, tab,
# end of file, escape): where a message holds one, its screen is not
# foretold.  The build never puts one in a message it converts.
CONSOLE_ACTS_ON = b"\x07\x08\x09\x1a\x1b"


def screen_after_print(before, data):
    """The characters of text memory, and the cursor, once DOS's console
    has printed `data` from the cursor of `before`: a carriage return to
    column 0, a line feed a row down, any other byte drawn as its glyph and
    the cursor a column on, to the next row past column 79, the screen
    scrolled up a row past row 24.  None when data holds a code in
    CONSOLE_ACTS_ON."""
    if any(b in CONSOLE_ACTS_ON for b in data):
        return None
    rows = [bytearray(before.text[r * 160:(r + 1) * 160:2]) for r in range(25)]
    row, column = before.cursor_row, before.cursor_column

    def down(row):
        if row < 24:
            return row + 1
        rows.pop(0)
        rows.append(bytearray(b" " * 80))
        return 24

    for b in data:
        if b == 0x0D:
            column = 0
        elif b == 0x0A:
            row = down(row)
        else:
            rows[row][column] = b
            column += 1
            if column == 80:
                column, row = 0, down(row)
    return b"".join(rows), (row, column)


def run_no_svga(args, assets, work):
    sim = run_sim(args, work, SIM_ESC, False)
    dosbox = DosboxX(args.node, args.emulators, work)
    checks = Checks()
    try:
        run_bat = batch(work, ["FIXTURE RUN FIXTURE.EXE CONTROL.DAT"], "FIXTURE RUN LOADER.EXE STATE.DAT", [])
        dosbox.start(write_conf(args.machine, ["RUN"]),
                     {"LOADER.EXE": args.loader, "FIXTURE.EXE": args.fixture, "RUN.BAT": run_bat})
        run_until(dosbox, "DONE.TXT", 60, "the batch file did not come back from the loader")
        for name in ("STATE.DAT", "CONTROL.DAT"):
            dosbox.read(name)
        printed = dosbox.printed_between("[loader]", "[back]")
    finally:
        dosbox.stop()
    run = Record(os.path.join(work, "STATE.DAT"))
    control = Record(os.path.join(work, "CONTROL.DAT"))
    checks.expect(run.exec_error == 0, f"DOS could not start LOADER.EXE (error {run.exec_error}).")
    checks.expect(sim["printed"] == assets.message,
                  f"loader-sim printed {sim['printed']!r}, not the message the build embedded, "
                  f"{assets.message!r}.")
    # What DOS wrote to the console, byte for byte below 80h; every byte on
    # the screen, which the fixture recorded right after the loader.
    want = ascii_of(assets.message)
    checks.expect(ascii_of(printed) == want,
                  f"the loader printed {printed!r} (its characters below 80h); the message has {want!r}.")
    screen = screen_after_print(run.before, assets.message)
    if screen is None:
        print("the message holds a code the console acts on: its screen is not compared")
    else:
        text, cursor = screen
        got = bytes(run.after.text[0::2])
        wrong = next((i for i in range(len(text)) if got[i] != text[i]), None)
        checks.expect(wrong is None, "the screen after the loader is not the message printed where the cursor "
                      "was: " + ("" if wrong is None else
                                 f"row {wrong // 80} column {wrong % 80} holds {got[wrong]:02X}h, "
                                 f"expected {text[wrong]:02X}h; the row is {got[wrong // 80 * 80:][:80]!r}."))
        checks.expect((run.after.cursor_row, run.after.cursor_column) == cursor,
                      f"the cursor is at row {run.after.cursor_row} column {run.after.cursor_column} after the "
                      f"loader; printing the message puts it at row {cursor[0]} column {cursor[1]}.")
    check_vectors(checks, run, control)
    checks.expect(run.after.mode == run.before.mode,
                  f"the video mode went from {run.before.mode:02X}h to {run.after.mode:02X}h.")
    return checks


def run_old_cpu(args, work):
    dosbox = DosboxX(args.node, args.emulators, work)
    checks = Checks()
    try:
        run_bat = batch(work, ["VECTORS BEFORE.DAT"], "LOADER", ["VECTORS AFTER.DAT"])
        dosbox.start(write_conf(args.machine, ["RUN"], cputype=args.cputype),
                     {"LOADER.EXE": args.loader, "VECTORS.COM": args.vectors, "RUN.BAT": run_bat})
        run_until(dosbox, "DONE.TXT", 60, f"DOS did not come back from the loader on a {args.cputype}")
        for name in ("STATUS.TXT", "BEFORE.DAT", "AFTER.DAT"):
            checks.expect(dosbox.read(name), f"the run made no {name}.")
        printed = dosbox.printed_between("[loader]", "[back]")
    finally:
        dosbox.stop()
    if checks.problems:
        return checks

    def contents(name):
        with open(os.path.join(work, name), "rb") as f:
            return f.read()
    want = OLD_CPU_LINE.decode("ascii")
    checks.expect(printed == want, f"on a {args.cputype} the loader printed {printed!r}, not {want!r}.")
    status = contents("STATUS.TXT").strip().decode(errors="replace")
    checks.expect(status == "one", f"on a {args.cputype} the loader's exit status was {status}, not one.")
    before, after = contents("BEFORE.DAT"), contents("AFTER.DAT")
    changed = [n for n in range(256) if before[4 * n:4 * n + 4] != after[4 * n:4 * n + 4]]
    checks.expect(len(before) == 1024 and not changed,
                  "interrupt vectors changed across the loader: " + " ".join(f"{n:02X}h" for n in changed))
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", required=True, choices=sorted(CARDS))
    parser.add_argument("--sbtype", help="a Sound Blaster of this kind (sb1, sbpro2, sb16, ess688, ...)")
    parser.add_argument("--sbbase", choices=["220", "240", "260"], help="its base port")
    parser.add_argument("--oplemu", default="default", help="DOSBox-X's FM chip emulator (nuked, ...)")
    parser.add_argument("--cputype", default="386", help="286 or 8086: the loader must refuse to run")
    for name in ("node", "emulators", "loader", "fixture", "vectors", "loader-sim", "sound-check",
                 "far-image", "output"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--time-limit", type=int, default=240,
                        help="seconds for the whole case (keep it under CTest's TIMEOUT)")
    args = parser.parse_args()
    if bool(args.sbtype) != bool(args.sbbase):
        parser.error("--sbtype and --sbbase go together.")

    raise_on_signals(args.time_limit)
    name = f"dosbox-x {args.machine}" + (f" {args.sbtype} {args.sbbase}" if args.sbtype else "") \
        + (f" {args.oplemu}" if args.oplemu != "default" else "") \
        + (f" on a {args.cputype}" if args.cputype != "386" else "")

    def run(work):
        if not os.path.isfile(os.path.join(args.emulators, "emulators.js")):
            raise Failure(f"{args.emulators}: the npm package emulators is not installed; "
                          "run npm ci at the top of the repository.")
        for path, what, target in ((args.loader, "LOADER.EXE", "loader"), (args.fixture, "FIXTURE.EXE", "fixture"),
                                   (args.vectors, "VECTORS.COM", "vectors_com"),
                                   (args.loader_sim, "loader-sim", "loader-sim"),
                                   (args.sound_check, "dosbox_sound_check", "dosbox_sound_check")):
            need_file(path, what, target)
        assets = Assets(args.far_image)
        if args.cputype != "386":
            return run_old_cpu(args, work)
        if args.machine == "vgaonly":
            return run_no_svga(args, assets, work)
        return run_show(args, assets, work, args.output)
    return run_case(name, f"dosbox-x-{args.machine}-", args.output, run)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
