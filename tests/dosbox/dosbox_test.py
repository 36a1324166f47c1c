#!/usr/bin/env python3
"""LOADER.EXE end to end in DOSBox, one emulated card per run.

  dosbox_test.py --machine vgaonly|svga_s3|svga_et4000|svga_paradise
                 --loader LOADER.EXE --fixture FIXTURE.EXE
                 --far-image far_image.bin --output DIR
                 [--sb none|220|240|260|280 [--sbtype sb1|sb2|sbpro1|sbpro2|sb16]
                  [--oplmode auto|none] --sound-check dosbox_sound_check
                  [--listen SECONDS]]
                 [--cycles N] [--time-limit SECONDS]

FIXTURE.EXE runs the loader and records the machine before and after
(fixture/fixture_record.h has the layout).  vgaonly runs headless and
expects the no-Super-VGA message the build embedded and an untouched
machine.  The Super VGA
cards run on an Xvfb of their own: the picture is compared pixel for pixel
with the one the build embedded (read from its far part, far_image.bin), keys that must do nothing are typed, then Esc, and the
machine afterwards must be as if only Esc had ever been pressed.  The final
text screen's screenshot, and the recorded sound as sound.wav, stay in
--output for a person to look at and listen to.

With --sb, DOSBox has a Sound Blaster at that port (a 16 unless --sbtype
names a 1.0, 2.0, Pro or Pro 2) and its sound is recorded: where the loader
finds the card (220h, 240h, 260h) the show must play the song, which
dosbox_sound_check compares note for note with the song the build
embedded; it must be silent where the loader does not look (280h) and where
the card's FM chip does not answer (--oplmode none); either way every
vector (INT 8 and 9 too) comes back and the BIOS clock keeps its 18.2 Hz
across the run and after it.

Exit status 0: every check held; 1: a check failed or the case could not run.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dosbox_run import (  # noqa: E402
    AUDIO_FILE, AUDIO_RATE, Failure, XSession, need_file, need_program, raise_on_signals,
    run_headless, widen_dac, write_conf,
)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import far_image  # noqa: E402

# --- the fixture's record (fixture/fixture_record.h) ------------------------

HEADER = struct.Struct("<4sHHHH")
STATE = struct.Struct("<1024sHH32s2sBB2sBBH4000sHH3sBH")
RECORD_VERSION = 2
STATE_FIELDS = ("vectors", "head", "tail", "buffer", "shift", "mode", "break_flag",
                "cursor_bda", "cursor_row", "cursor_column", "cursor_shape", "text",
                "ticks_low", "ticks_high", "rtc", "rtc_ok", "timer_max_count")
RECORD_SIZE = HEADER.size + 2 * STATE.size


class State:
    def __init__(self, raw):
        for name, value in zip(STATE_FIELDS, STATE.unpack(raw)):
            setattr(self, name, value)
        self.vector_list = [struct.unpack_from("<HH", self.vectors, 4 * n) for n in range(256)]
        self.bios_ticks = self.ticks_low | (self.ticks_high << 16)

    def rtc_seconds(self):
        """The real-time clock's time of day in seconds."""
        h, m, sec = ((b >> 4) * 10 + (b & 15) for b in self.rtc)
        return h * 3600 + m * 60 + sec

    def keys_in_buffer(self):
        """The words from head to tail in the 40:1Eh-3Dh ring."""
        for name, at in (("head", self.head), ("tail", self.tail)):
            if not 0x1E <= at <= 0x3C or at % 2:
                raise Failure(f"the keyboard buffer {name} pointer is {at:04X}h, outside 001Eh-003Ch.")
        words, at = [], self.head
        while at != self.tail:
            words.append(struct.unpack_from("<H", self.buffer, at - 0x1E)[0])
            at = 0x1E if at + 2 == 0x3E else at + 2
        return words


class Record:
    def __init__(self, path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            raise Failure(f"{path}: the fixture wrote no record.")
        if len(data) != RECORD_SIZE:
            raise Failure(f"{path}: the record is {len(data)} bytes; it must be {RECORD_SIZE}.")
        magic, version, self.exec_error, self.exit_word, state_size = HEADER.unpack_from(data)
        if magic != b"CWFX" or version != RECORD_VERSION or state_size != STATE.size:
            raise Failure(f"{path}: not a version {RECORD_VERSION} fixture record "
                          f"(magic {magic!r}, version {version}, state size {state_size}).")
        self.before = State(data[HEADER.size:HEADER.size + STATE.size])
        self.after = State(data[HEADER.size + STATE.size:])

    @property
    def exit_code(self):
        return self.exit_word & 0xFF

    @property
    def how_ended(self):
        return self.exit_word >> 8


HOW_ENDED = {0: "normally", 1: "by Ctrl-C", 2: "by a critical error", 3: "resident"}

# --- the expected results, from the build's own assets ----------------------


class Assets:
    """What the build embedded, read from its far part: the message as the
    loader prints it (the build made it DOS's: CP437, CR LF line ends),
    not the file it came from."""

    def __init__(self, far_image_path):
        far = self._read(far_image_path, None)
        try:
            self.bands = self._sized(far_image_path, far_image.asset(far, "picture"), 640 * 480)
            self.palette = self._sized(far_image_path, far_image.asset(far, "palette"), 768)
            self.end_screen = self._sized(far_image_path, far_image.asset(far, "end_screen"), 4000)
            message = far_image.asset(far, "message")
        except ValueError as e:
            raise Failure(f"{far_image_path}: {e}.")
        if b"$" not in message:
            raise Failure(f"{far_image_path}: the embedded message has no closing $.")
        # DOS function 09h prints up to the first $.
        self.message = message[:message.index(b"$")]

    @staticmethod
    def _read(path, size):
        need_file(path, "a built file")
        with open(path, "rb") as f:
            return Assets._sized(path, f.read(), size)

    @staticmethod
    def _sized(path, data, size):
        if size is not None and len(data) != size:
            raise Failure(f"{path}: an asset of {len(data)} bytes; the build makes it {size}.")
        return data

    def picture_rgb(self):
        lut = [bytes(widen_dac(c) for c in self.palette[i * 3:i * 3 + 3]) for i in range(256)]
        return b"".join(lut[i] for i in self.bands)


# --- checks -----------------------------------------------------------------


class Checks:
    def __init__(self):
        self.problems = []

    def expect(self, ok, message):
        if not ok:
            self.problems.append(message)
        return ok


def check_vectors(checks, run, control):
    """Every vector as before the EXEC, except those DOS itself sets on any
    EXEC and exit (INT 22h, the terminate address): those must match a run
    of a program that touches nothing."""
    for n in range(256):
        before, after = run.before.vector_list[n], run.after.vector_list[n]
        dos_changes = control.before.vector_list[n] != control.after.vector_list[n]
        want = control.after.vector_list[n] if dos_changes else before
        checks.expect(after == want,
                      f"interrupt vector {n:02X}h is {after[1]:04X}:{after[0]:04X} after the run; "
                      f"it must be {want[1]:04X}:{want[0]:04X}"
                      + (" (what DOS itself leaves there)." if dos_changes else " as before it."))


def picture_difference(image, expected):
    """A sentence on where a screenshot differs from the picture."""
    if (image.width, image.height) != (640, 480):
        return f"the screenshot is {image.width} x {image.height}, not 640 x 480"
    got = image.rgb

    def at(data, x, y):
        i = (y * 640 + x) * 3
        return tuple(data[i:i + 3])

    wrong = [(x, y) for y in range(480) for x in range(640) if at(got, x, y) != at(expected, x, y)]
    x, y = wrong[0]
    bad_columns = {x for x, _ in wrong}
    columns_ok = min(bad_columns)
    return (f"{len(wrong)} of 307200 pixels differ, in {len(bad_columns)} columns; "
            f"columns 0-{columns_ok - 1} are right; the first wrong pixel, ({x}, {y}), "
            f"is {at(got, x, y)}, the picture has {at(expected, x, y)}"
            if columns_ok else
            f"{len(wrong)} of 307200 pixels differ, in {len(bad_columns)} columns; "
            f"the first, ({x}, {y}), is {at(got, x, y)}, the picture has {at(expected, x, y)}")


def rows_text(text, first, last):
    return text[first * 160:(last + 1) * 160]


def describe_row_mismatch(got, want, first_screen_row):
    for i in range(0, len(want), 2):
        if got[i:i + 2] != want[i:i + 2]:
            row, col = first_screen_row + i // 160, (i % 160) // 2
            return (f"row {row} column {col} holds {got[i]:02X}h/{got[i + 1]:02X}h, "
                    f"expected {want[i]:02X}h/{want[i + 1]:02X}h")
    return "no difference"


# --- the cases --------------------------------------------------------------

RUN_LOADER = "FIXTURE RUN LOADER.EXE STATE.DAT"
# A program that changes nothing: what DOS itself does to the vectors.  It
# runs first, so the loader's run finds the same free memory after it.
RUN_CONTROL = "FIXTURE RUN FIXTURE.EXE CONTROL.DAT > CONTROL.TXT"

# Keys that must have no effect while the show runs: letters, Enter, Ctrl-C
# and Ctrl-Break (Ctrl+Pause on the PC keyboard).
IGNORED_KEYS = ["h", "e", "l", "l", "o", "Return", "ctrl+c", "ctrl+Pause"]

# With no filter in place, what reaches the machine from them: the make
# codes at the keyboard controller, in order (each entry lists the byte runs
# one key may produce), and the ASCII bytes INT 16h returns.  DOSBox 0.74
# sends Ctrl+Pause as Ctrl then the Pause sequence, which its BIOS takes for
# Ctrl-Break and then leaves unhandled (no 0000h key, 40:71h untouched); a
# real keyboard sends E0 46.
IGNORED_KEYS_SCANCODES = [
    [b"\x23"], [b"\x12"], [b"\x26"], [b"\x26"], [b"\x18"], [b"\x1c"],
    [b"\x1d"], [b"\x2e"],
    [b"\x1d\xe1\x1d\x45", b"\xe0\x46"],
]
IGNORED_KEYS_ASCII = [ord(c) for c in "hello"] + [0x0D, 0x03]
CTRL_BREAK_KEY = 0x0000


def find_in_order(data, wanted):
    """Whether each entry's byte run (any one of its choices) occurs in data
    after the one before it."""
    at = 0
    for choices in wanted:
        found = [data.find(run, at) for run in choices]
        found = [(i, len(run)) for i, run in zip(found, choices) if i >= 0]
        if not found:
            return False
        i, n = min(found)
        at = i + n
    return True


def check_keys_arrive(checks, path):
    """The KEYS log: key count, key words, scancode count, scancodes."""
    with open(path, "rb") as f:
        logged = f.read()
    try:
        (count,) = struct.unpack_from("<H", logged, 0)
        keys = list(struct.unpack_from(f"<{count}H", logged, 2))
        (scans,) = struct.unpack_from("<H", logged, 2 + 2 * count)
        codes = logged[4 + 2 * count:4 + 2 * count + scans]
    except struct.error:
        checks.expect(False, f"{path}: the key log is cut short ({logged.hex()}).")
        return
    if len(codes) != scans or not keys or (keys[-1] & 0xFF) != ord("q"):
        checks.expect(False, f"{path}: the key log is incomplete ({logged.hex()}).")
        return
    typed = [w & 0xFF for w in keys[:-1] if w != CTRL_BREAK_KEY]
    checks.expect(find_in_order(codes, IGNORED_KEYS_SCANCODES) and typed == IGNORED_KEYS_ASCII,
                  "the keys typed into DOSBox do not reach the machine as sent (scancodes "
                  f"{codes.hex(' ')}; INT 16h gave {' '.join(f'{w:04X}h' for w in keys)}), "
                  "so the check that the show ignores them proves nothing.")


def prepare(args, work):
    for name, src in (("LOADER.EXE", args.loader), ("FIXTURE.EXE", args.fixture)):
        shutil.copyfile(need_file(src, name), os.path.join(work, name))
    captures = os.path.join(work, "cap")
    os.makedirs(captures)
    return captures


def run_no_svga(args, assets, work):
    dosbox = need_program("dosbox")
    captures = prepare(args, work)
    conf = os.path.join(work, "dosbox.conf")
    write_conf(conf, args.machine, args.cycles, work,
               [RUN_CONTROL, RUN_LOADER + " > OUT.TXT"], captures)
    took = run_headless(dosbox, conf, work, timeout=60)
    print(f"DOSBox ran for {took:.1f} s")

    run = Record(os.path.join(work, "STATE.DAT"))
    control = Record(os.path.join(work, "CONTROL.DAT"))
    checks = Checks()
    checks.expect(run.exec_error == 0, f"DOS could not start LOADER.EXE (error {run.exec_error}).")
    with open(os.path.join(work, "OUT.TXT"), "rb") as f:
        printed = f.read()
    checks.expect(printed == assets.message,
                  f"the loader printed {printed!r}; it must print exactly {assets.message!r}.")
    check_vectors(checks, run, control)
    checks.expect(run.after.mode == run.before.mode,
                  f"the video mode went from {run.before.mode:02X}h to {run.after.mode:02X}h.")
    checks.expect(run.after.text == run.before.text,
                  "text memory changed: " + describe_row_mismatch(run.after.text, run.before.text, 0))
    checks.expect((run.after.cursor_row, run.after.cursor_column)
                  == (run.before.cursor_row, run.before.cursor_column),
                  "the cursor moved although the message went to a file.")
    print(f"the loader exited with code {run.exit_code} ({HOW_ENDED.get(run.how_ended, '?')})")
    return checks


def wait_for(session, predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        session.check_alive()
        if predicate():
            return
        time.sleep(0.1)
    raise Failure(f"{what} within {timeout:.0f} s.")


def wait_for_picture(session, expected, timeout):
    """Screenshots until the wipe has drawn the whole picture.  Fails early
    when the screen has stopped changing with the picture still wrong."""
    started = time.monotonic()
    last_rgb, last_change = None, time.monotonic()
    image = None
    while time.monotonic() - started < timeout:
        path, image = session.screenshot()
        if (image.width, image.height) == (640, 480):
            if image.rgb == expected:
                return path
            if image.rgb != last_rgb:
                last_rgb, last_change = image.rgb, time.monotonic()
            elif time.monotonic() - last_change > 3.0:
                raise Failure("the wipe stopped with the picture wrong: "
                              + picture_difference(image, expected)
                              + f" (see shots/{os.path.basename(path)} among the run's files).")
        time.sleep(0.2)
    detail = picture_difference(image, expected) if image else "no screenshot came"
    raise Failure(f"the picture was not complete within {timeout:.0f} s: {detail}.")


def check_show_record(checks, work, assets):
    run = Record(os.path.join(work, "STATE.DAT"))
    control = Record(os.path.join(work, "CONTROL.DAT"))
    stray = run.before.keys_in_buffer()
    checks.expect(not stray, "keys were waiting before the loader started ("
                  + " ".join(f"{w:04X}h" for w in stray) + "): the run proves nothing.")
    checks.expect(run.exec_error == 0, f"DOS could not start LOADER.EXE (error {run.exec_error}).")
    checks.expect(run.exit_word == 0,
                  f"the loader ended {HOW_ENDED.get(run.how_ended, f'in way {run.how_ended}')} "
                  f"with code {run.exit_code}; it must end normally with code 0.")
    check_vectors(checks, run, control)

    keys = run.after.keys_in_buffer()
    checks.expect(keys == [0x011B],
                  "the BIOS keyboard buffer holds "
                  + (" ".join(f"{w:04X}h" for w in keys) or "nothing")
                  + "; it must hold the Esc key (011Bh) alone.")
    checks.expect(run.after.shift == run.before.shift,
                  f"the shift flags went from {run.before.shift.hex()} to {run.after.shift.hex()}.")
    checks.expect(run.after.break_flag == run.before.break_flag,
                  f"the Ctrl-Break flag (40:71h) went from {run.before.break_flag:02X}h "
                  f"to {run.after.break_flag:02X}h.")
    checks.expect(run.after.mode == 3, f"the video mode is {run.after.mode:02X}h, not text mode 3.")
    checks.expect(tuple(run.after.cursor_bda) == (0, 0),
                  f"40:50h puts the cursor at row {run.after.cursor_bda[1]} column "
                  f"{run.after.cursor_bda[0]}; it must be at row 0 column 0.")
    checks.expect((run.after.cursor_row, run.after.cursor_column) == (0, 0),
                  f"INT 10h puts the cursor at row {run.after.cursor_row} column "
                  f"{run.after.cursor_column}; it must be at row 0 column 0.")
    blank = b" \x07" * 160
    top = rows_text(run.after.text, 0, 1)
    checks.expect(top == blank, "text rows 0-1 are not blank: "
                  + describe_row_mismatch(top, blank, 0))
    shown = rows_text(run.after.text, 2, 24)
    want = assets.end_screen[:23 * 160]
    checks.expect(shown == want, "text rows 2-24 are not the end screen's rows 0-22: "
                  + describe_row_mismatch(shown, want, 2))
    with open(os.path.join(work, "OUT.TXT"), "rb") as f:
        printed = f.read()
    checks.expect(printed == b"", f"the loader printed {printed[:80]!r}; it must print nothing.")
    check_clock(checks, run)


# The standard rate of the BIOS clock: 1,193,182 Hz / 65,536.
BIOS_TICKS_PER_SECOND = 18.2065


def check_clock(checks, run):
    """The timer at its standard rate before and after the run, and the BIOS
    tick count across it against the real-time clock (which DOSBox takes
    from the host: a rough measure, good for a clock that runs at several
    times its rate or stands still)."""
    for name, state in (("before", run.before), ("after", run.after)):
        if not checks.expect(state.rtc_ok == 1, f"the real-time clock did not answer {name} the run."):
            return
        checks.expect(state.timer_max_count > 60000,
                      f"{name} the run timer channel 0 counted down from no more than "
                      f"{state.timer_max_count}; at its standard rate (divisor 65536) it counts "
                      "from about 65535.")
    seconds = (run.after.rtc_seconds() - run.before.rtc_seconds()) % 86400
    ticks = run.after.bios_ticks - run.before.bios_ticks
    counted = ticks / BIOS_TICKS_PER_SECOND
    checks.expect(abs(counted - seconds) <= 1.5 + 0.2 * seconds,
                  f"across the run the BIOS clock counted {ticks} ticks ({counted:.1f} s) while the "
                  f"real-time clock went on {seconds} s.")
    print(f"BIOS clock: {ticks} ticks ({counted:.1f} s) over {seconds} s of the real-time clock; "
          f"timer channel 0 counts from {run.after.timer_max_count} after the run")


FOUND_PORTS = ("220", "240", "260")


def check_sound(checks, work, args):
    """The song where the loader finds the card and its FM chip, checked
    note against note by the sound check; silence where the loader does not
    look, or where the card has no FM chip that answers."""
    sb = args.sb
    path = os.path.join(work, AUDIO_FILE)
    if not checks.expect(os.path.exists(path), f"DOSBox recorded no sound ({AUDIO_FILE} is missing)."):
        return
    with open(path, "rb") as f:
        data = f.read()
    samples = struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])
    loudest = loudest_rms(samples, AUDIO_RATE)  # stereo: half a second of both channels
    seconds = len(samples) / 2 / AUDIO_RATE
    print(f"sound: {seconds:.1f} s recorded, loudest half second at {loudest:.0f} RMS")
    card = f"the {args.sbtype} at {sb}h" + (" with no FM chip" if args.oplmode == "none" else "")
    if sb not in FOUND_PORTS:
        checks.expect(loudest < 50, f"with {card}, where the loader does not look, "
                      f"the show made sound ({loudest:.0f} RMS).")
        return
    if args.oplmode == "none":
        checks.expect(loudest < 50, f"with {card} the show made sound ({loudest:.0f} RMS).")
        return
    if not checks.expect(loudest > 500, f"with {card} the show was silent "
                         f"(loudest half second {loudest:.0f} RMS in {seconds:.1f} s of sound)."):
        return
    # The song starts as the picture completes and plays on through the
    # fade after Esc, which came `listen` seconds after the test saw the
    # picture complete: the music must go on for a second less at least
    # (DOSBox's sound keeps real time), a short song pass after pass.
    heard_for = max(0.0, args.listen - 1.0)
    status, failed, err = run_sound_check([need_file(args.sound_check, "the sound check", "dosbox_sound_check"),
                                           "--heard-for", f"{heard_for:.1f}", args.far_image, path])
    checks.expect(status == 0, f"with {card} the sound is not the song: "
                  + (" ".join(failed) or f"the sound check ended with status {status} ({err})."))


def loudest_rms(samples, window):
    """The loudest stretch of `window` samples, in root mean square, taken
    every half window."""
    loudest = 0.0
    for at in range(0, max(1, len(samples) - window), window // 2):
        chunk = samples[at:at + window]
        loudest = max(loudest, (sum(v * v for v in chunk) / max(1, len(chunk))) ** 0.5)
    return loudest


def run_sound_check(argv):
    """dosbox_sound_check run: its figures printed, and its status, the
    reasons of its FAIL lines and what it said on standard error."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    failed = []
    for line in done.stdout.splitlines():
        if line.startswith("FAIL: "):
            failed.append(line[len("FAIL: "):])
        else:
            print(f"sound check: {line}")
    return done.returncode, failed, done.stderr.strip()


def save_wav(raw_path, wav_path, rate=AUDIO_RATE, channels=2):
    """An emulator's recorded sound, 16-bit samples, as a WAV file for a
    person to listen to."""
    with open(raw_path, "rb") as f:
        data = f.read()
    frame = 2 * channels
    data = data[:len(data) // frame * frame]
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels,
                         rate, rate * frame, frame, 16, b"data", len(data))
    with open(wav_path, "wb") as f:
        f.write(header + data)


def run_svga(args, assets, work, output):
    dosbox = need_program("dosbox")
    need_program("Xvfb")
    need_program("xdotool")
    captures = prepare(args, work)
    session = XSession(work, captures)
    conf = os.path.join(work, "dosbox.conf")
    sb = None if args.sb == "none" else args.sb
    write_conf(conf, args.machine, args.cycles, work,
               [RUN_CONTROL, RUN_LOADER + " WAIT > OUT.TXT", "FIXTURE KEYS KEYS.DAT"], captures,
               sb_base=sb, sb_type=args.sbtype, opl_mode=args.oplmode)
    expected = assets.picture_rgb()
    state_path = os.path.join(work, "STATE.DAT")
    keys_path = os.path.join(work, "KEYS.DAT")
    checks = Checks()
    try:
        session.start_xvfb()
        started = time.monotonic()
        session.start_dosbox(dosbox, conf)
        session.find_window()
        # No key before the loader has its filter in: the filter goes in
        # right after the mode set, so wait for the window to show the mode.
        session.wait_for_window_size(640, 480, timeout=20)
        time.sleep(0.3)
        session.wait_until_keys_arrive()

        picture_path = wait_for_picture(session, expected, timeout=45)
        complete = time.monotonic()
        shutil.copyfile(picture_path, os.path.join(output, "picture.png"))
        print(f"the picture was complete and right {complete - started:.1f} s "
              f"after DOSBox started")

        session.key(*IGNORED_KEYS)
        # Long enough for a key that got through to start the fade.
        time.sleep(1.0)
        path, image = session.screenshot()
        if image.rgb != expected:
            raise Failure("a key typed during the show had an effect: the picture changed after "
                          f"{' '.join(IGNORED_KEYS)}: " + picture_difference(image, expected)
                          + f" (see shots/{os.path.basename(path)} among the run's files).")

        # The song starts when the picture is complete: enough of it to
        # check its notes before Esc.
        if sb in FOUND_PORTS and args.oplmode != "none":
            time.sleep(max(0.0, complete + args.listen - time.monotonic()))
        session.key("Escape")
        wait_for(session, lambda: os.path.exists(state_path), 30,
                 "the loader did not end after Esc (no STATE.DAT)")
        path, image = session.screenshot()
        final = os.path.join(output, "final_screen.png")
        shutil.copyfile(path, final)
        print(f"final text screen ({image.width} x {image.height}): {final}")
        check_show_record(checks, work, assets)
        if sb:
            if os.path.exists(os.path.join(work, AUDIO_FILE)):
                save_wav(os.path.join(work, AUDIO_FILE), os.path.join(output, "sound.wav"))
            check_sound(checks, work, args)

        # The fixture's wait takes the Esc the loader left, then our q.  Then
        # the same keys once more with no filter in place, to show they do
        # reach the machine from here.
        try:
            session.key("q")
            wait_for(session, lambda: os.path.exists(keys_path), 20,
                     "the key log did not start after q (the fixture's WAIT did not end)")
            session.key(*IGNORED_KEYS)
            session.key("q", may_end=True)
            try:
                session.dosbox.wait(timeout=20)
            except subprocess.TimeoutExpired:
                raise Failure("DOSBox did not finish its autoexec within 20 s of the last q.")
        except Failure as e:
            checks.expect(False, str(e))
        else:
            check_keys_arrive(checks, keys_path)
    finally:
        session.stop()
    return checks


def clear_output(output):
    """The output folder made, and emptied of what an earlier run left."""
    os.makedirs(output, exist_ok=True)
    for old in ("picture.png", "final_screen.png", "sound.wav", "failed_run"):
        path = os.path.join(output, old)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)


def keep_for_diagnosis(name, work, output):
    if all(n.endswith(".EXE") or n == "cap" for n in os.listdir(work)):
        return  # it never got as far as DOSBox
    kept = os.path.join(output, "failed_run")
    shutil.copytree(work, kept, ignore=shutil.ignore_patterns("*.EXE"), dirs_exist_ok=True)
    print(f"{name}: the run's files are in {kept}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", required=True,
                        choices=["vgaonly", "svga_s3", "svga_et4000", "svga_paradise"])
    parser.add_argument("--loader", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--sound-check", help="dosbox_sound_check, which compares the recorded "
                        "sound with the song's notes (needed with --sb)")
    parser.add_argument("--far-image", required=True,
                        help="the build's far_image.bin, which holds the picture, the end screen, the "
                             "message and the song")
    parser.add_argument("--sb", default="none", choices=["none", "220", "240", "260", "280"],
                        help="a Sound Blaster at this base port, whose sound is recorded")
    parser.add_argument("--sbtype", default="sb16", choices=["sb1", "sb2", "sbpro1", "sbpro2", "sb16"],
                        help="which Sound Blaster: sb1 and sb2 have an OPL2, sbpro1 two, "
                             "sbpro2 and sb16 an OPL3")
    parser.add_argument("--oplmode", default="auto", choices=["auto", "none"],
                        help="none: the card's FM chip does not answer")
    parser.add_argument("--listen", type=float, default=6.0,
                        help="seconds of the song to record before Esc")
    # Fixed, so the emulated machine runs the same way on any host that
    # keeps up.  The loader's wait loop keeps the emulated CPU busy, so
    # DOSBox's own work grows with the setting: at 30,000 its sound fell
    # behind beside a build on two cores, at 10,000 it keeps time, and the
    # wipe takes a quarter of a second.
    parser.add_argument("--cycles", type=int, default=10000)
    parser.add_argument("--time-limit", type=int, default=200,
                        help="seconds for the whole case (keep it under CTest's TIMEOUT)")
    args = parser.parse_args()
    if args.sb != "none" and not args.sound_check:
        parser.error("--sb needs --sound-check, to check the song.")

    raise_on_signals(args.time_limit)
    name = f"dosbox {args.machine}" + ("" if args.sb == "none" else f" {args.sbtype} {args.sb}") \
        + (" no FM" if args.oplmode == "none" else "")
    def run(work):
        assets = Assets(args.far_image)
        if args.machine == "vgaonly":
            return run_no_svga(args, assets, work)
        return run_svga(args, assets, work, args.output)
    return run_case(name, f"dosbox-{args.machine}-", args.output, run)


def run_case(name, prefix, output, run):
    """One case in a folder of its own: run(work) gives its Checks or raises
    Failure; the verdict is printed, the run's files kept in `output` when
    it failed.  The exit status."""
    clear_output(output)
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        checks = run(work)
        if checks.problems:
            for problem in checks.problems:
                print(f"{name}: FAIL: {problem}")
            keep_for_diagnosis(name, work, output)
            return 1
        print(f"{name}: all checks passed")
        return 0
    except Failure as e:
        print(f"{name}: FAIL: {e}")
        keep_for_diagnosis(name, work, output)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
