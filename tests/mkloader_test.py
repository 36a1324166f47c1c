#!/usr/bin/env python3
"""mkloader_test.py - mkloader as a user runs it: installed with cmake --install
and run from elsewhere, making the build's own LOADER.EXE from the files and
options the build handed its own mkloader; user files with awkward names (a
wallpaper fitted by cover) and what it says of them; a preview recorded, as
a video and as stills, and one interrupted; the summary's lines; our own
song made again for a song option; outputs that are devices, FIFOs, links
or its own files; and refusals that name the file and leave OUT.EXE as it
was.

Run by CTest with BUILD_DIR and SOURCE_DIR in the environment.
"""

import os
import pathlib
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD = pathlib.Path(os.environ['BUILD_DIR'])
SOURCE = pathlib.Path(os.environ['SOURCE_DIR'])
sys.path.insert(0, str(SOURCE / 'scripts'))
import far_image  # noqa: E402
MKLOADER = BUILD / 'tools/mkloader/mkloader'
LOADER_SIM = BUILD / 'runner/loader-sim'


def midi(seconds, drums=False, voices=3):
    """A format 0 MIDI file of chords on `voices` channels (at most three)
    for about `seconds`, with the rhythm mode's bass drum on MIDI channel 12
    if `drums`."""
    def var(n):
        out = [n & 0x7F]
        while n > 0x7F:
            n >>= 7
            out.insert(0, (n & 0x7F) | 0x80)
        return bytes(out)
    events = [(0, b'\xFF\x51\x03\x07\xA1\x20')]  # 500,000 us a quarter: 96 pulses are 0.5 s
    events += [(0, bytes([0xC0 | ch, prog])) for ch, prog in ((0, 0), (1, 2), (2, 4))]
    if drums:
        events.append((0, b'\xBB\x67\x01'))  # controller 67h: rhythm mode
    for beat in range(int(seconds * 2)):
        notes = [(0, 60 + beat % 5), (1, 40 + beat % 3), (2, 72 - beat % 7)][:voices] + ([(11, 36)] if drums else [])
        events += [(0 if i else (48 if beat else 0), bytes([0x90 | ch, n, 100])) for i, (ch, n) in enumerate(notes)]
        events += [(48 if i == 0 else 0, bytes([0x80 | ch, n, 0])) for i, (ch, n) in enumerate(notes)]
    track = b''.join(var(d) + e for d, e in events) + b'\x00\xFF\x2F\x00'
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) + b'MTrk' + struct.pack('>I', len(track)) + track


ART = (b'\x1b[0;1;33;44m  Copper Wren in colour  \x1b[0m\r\n'
       b'\x1b[32m\xdb\xdb\xb2\xb2\xb1\xb1\xb0\xb0 block and shade\r\n'
       b'\x1b[5;1Hrow five\r\n')
MESSAGE = b'No Super VGA card here.\r\nThis is our own message & more.\r\n$'

# Each file under a name with a space, quotes, "&", "(", "$" or a leading "-".
NAMES = {
    'picture': "-title (1) & 'co'.png",
    'art': 'art "$HOME" & co.ans',
    'message': "msg & (c) 'x'.txt",
    'song': '-tune $1 (live).mid',
    'instruments': 'my "patches" & co.txt',
}


def user_files(folder):
    """The user's files under awkward names in `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    paths = {k: folder / v for k, v in NAMES.items()}
    # A wallpaper's shape, so the picture's fit matters.
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'mandelbrot=size=800x450',
                    '-frames:v', '1', '-pix_fmt', 'rgb24', str(paths['picture'])], check=True)
    paths['art'].write_bytes(ART)
    paths['message'].write_bytes(MESSAGE)
    paths['song'].write_bytes(midi(4, drums=True))
    shutil.copy(SOURCE / 'assets/song/instruments.txt', paths['instruments'])
    return paths


def build_arguments():
    """The arguments the build handed its mkloader (records of a length, a
    space, the bytes and a line end), but for the outputs it named."""
    data = (BUILD / 'generated/mkloader.args').read_bytes()
    args, at = [], 0
    while at < len(data):
        space = data.index(b' ', at)
        end = space + 1 + int(data[at:space])
        args.append(data[space + 1:end].decode())
        at = end + 1
    kept, i = [], 0
    while i < len(args):
        if args[i] in ('--output', '--far-image'):
            i += 2
            continue
        kept.append(args[i])
        i += 1
    return kept
def embedded_message(exe):
    """The message a loader's .EXE holds, where its far part's table (at the
    far part's end, before the code) says it lies."""
    start = struct.unpack_from('<H', exe, 8)[0] * 16
    return far_image.asset(exe[start:start + struct.unpack_from('<H', exe, 22)[0] * 16], 'message')


def mkloader(*args, exe=MKLOADER, cwd=None):
    return subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, cwd=cwd)


_installed = None


def installed():
    """This build installed once, under a prefix with a space in it."""
    global _installed
    if _installed is None:
        folder = tempfile.TemporaryDirectory()
        prefix = pathlib.Path(folder.name) / 'prefix with space'
        run = subprocess.run(['cmake', '--install', str(BUILD), '--prefix', str(prefix)],
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr
        _installed = folder, prefix
    return _installed[1]


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in pathlib.Path('/proc').iterdir():
        try:
            fields = (entry / 'stat').read_text().rsplit(')', 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[1] == str(pid):
            found.append(int(entry.name))
    return found


def running(pid):
    """Whether `pid` is a process that has not ended (a zombie has)."""
    try:
        return (pathlib.Path('/proc') / str(pid) / 'stat').read_text().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError:
        return False


def png_size(path):
    """A PNG's width and height, from its header."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    return struct.unpack('>II', data[16:24])


def options(paths):
    return [a for k in NAMES for a in (f'--{k}', paths[k])]


class MkLoader(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_installed_it_makes_this_builds_loader_from_anywhere(self):
        prefix = installed()
        # The build's own files and options, as it handed them to its own
        # mkloader; those left out mean ours, in both.
        elsewhere = self.dir / 'elsewhere'
        elsewhere.mkdir()
        run = mkloader(*build_arguments(), '-o', '-mine.exe', exe=prefix / 'bin/mkloader', cwd=elsewhere)
        self.assertEqual(run.returncode, 0, run.stderr)
        made = (elsewhere / '-mine.exe').read_bytes()
        self.assertEqual(made, (BUILD / 'LOADER.EXE').read_bytes())
        self.assertIn(f'-mine.exe: {len(made):,} bytes', run.stdout)
        # The installed loader-sim runs a loader's own assets: the message
        # as the build embedded it (the message check may have converted it).
        message = embedded_message(made)
        sim = subprocess.run([str(prefix / 'bin/loader-sim'), '--exe', '-mine.exe', '--svga', 'none'],
                             capture_output=True, cwd=elsewhere)
        self.assertEqual(sim.stdout, message[:message.index(b'$')], sim.stderr)

    def test_user_files_under_awkward_names(self):
        paths = user_files(self.dir / 'mine')
        out = self.dir / "-my loader (1) & 'q'.EXE"
        run = mkloader(*options(paths), '--fit', 'cover', '-o', out)
        self.assertEqual(run.returncode, 0, run.stderr)
        made = out.read_bytes()
        self.assertNotEqual(made, (BUILD / 'LOADER.EXE').read_bytes())

        lines = run.stdout.splitlines()
        self.assertTrue(lines[0].startswith(f'picture: {paths["picture"]}, 800 x 450, --fit cover, '), lines)
        self.assertIn(f'mkpicture: {paths["picture"]}: 800 x 450 PNG, the middle 600 x 450 scaled to 640 x 480 ',
                      run.stderr)
        self.assertTrue(lines[3].startswith(f'song: {paths["song"]}, 0:0'), lines)
        self.assertIn('drums (the chip\'s rhythm mode)', lines[3])
        self.assertIn(f'{out}: {len(made):,} bytes', run.stdout)
        # loader-sim plays this loader's assets: its message, byte for byte.
        sim = subprocess.run([str(LOADER_SIM), '--exe', str(out), '--svga', 'none'], capture_output=True)
        self.assertEqual(sim.stdout, MESSAGE[:-1], sim.stderr)

    def test_preview_records_the_show_to_esc_after_one_pass(self):
        song = self.dir / '-short & (1).mid'
        song.write_bytes(midi(2))
        out, video = self.dir / 'LOADER.EXE', self.dir / '-show $x & (1).mp4'
        run = mkloader('--song', song, '-o', out, '--preview', video)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(out.exists())
        probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type,codec_name',
                                '-show_entries', 'format=duration', '-of', 'default=noprint_wrappers=1',
                                str(video)], capture_output=True, text=True, check=True).stdout.split()
        self.assertIn('codec_name=h264', probe)
        self.assertIn('codec_name=aac', probe)
        # Esc a second after one pass of the song (the wipe takes under
        # one); the fade, the end screen and its 1.5 s hold take about 4 s.
        song = float(re.search(r', 0:(\d\d\.\d\d) a pass', run.stdout).group(1))
        esc = float(re.search(r': the show to Esc at (\d+\.\d) s', run.stdout).group(1))
        self.assertAlmostEqual(esc, song + 1, delta=0.051)
        duration = float(next(p for p in probe if p.startswith('duration=')).split('=')[1])
        self.assertGreater(duration, esc + 3.0)
        self.assertLess(duration, esc + 5.0)

    def test_song_options_alone_make_our_own_song_again(self):
        made = {}
        for name, args in (('as ever', []), ('drums dropped', ['--drums', 'drop']),
                           ('cut', ['--max-seconds', '20']), ('strict', ['--strict'])):
            out = self.dir / f'{name}.exe'
            run = mkloader(*args, '-o', out)
            self.assertEqual(run.returncode, 0, run.stderr)
            made[name] = out.read_bytes(), run.stdout
        # Our song has no drums: without them it is our song as ever, its
        # own patches and all.
        self.assertEqual(made['drums dropped'][0], made['as ever'][0])
        # Our own files are taken as the build takes them, --strict or not.
        self.assertEqual(made['strict'][0], made['as ever'][0])
        # Cut at the last bar line before 20 s.
        pass_ = re.search(r'song: our own song \(mountain_king\.score\), 0:(\d\d\.\d\d) a pass', made['cut'][1])
        self.assertIsNotNone(pass_, made['cut'][1])
        self.assertLess(float(pass_.group(1)), 20)

    def test_summary_gives_the_size_of_a_picture_of_any_kind(self):
        # A kind only mkpicture's own reader knows the size of, under an
        # awkward name.
        tiff = self.dir / '-shot $1 & (1).tif'
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'mandelbrot=size=300x200',
                        '-frames:v', '1', str(tiff)], check=True)
        run = mkloader('--picture', tiff, '-o', self.dir / 'LOADER.EXE')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith(f'picture: {tiff}, 300 x 200, '), run.stdout)

    def test_refusals_name_the_file_and_leave_out_exe_as_it_was(self):
        out = self.dir / '-out (old).EXE'
        bad_picture = self.dir / "-not a png & 'x'.png"
        bad_picture.write_bytes(b'GIF89a, not a PNG')
        bad_song = self.dir / 'song $1 (bad).mid'
        bad_song.write_bytes(b'MThd\x00\x00\x00\x06cut short')
        missing = self.dir / 'no such (file).ans'
        short = self.dir / 'short.mid'
        short.write_bytes(midi(1))
        cp437_art = self.dir / '-art (cp437).ans'
        cp437_art.write_bytes(ART)
        small = self.dir / 'small & (wide).png'
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'mandelbrot=size=320x180',
                        '-frames:v', '1', '-pix_fmt', 'rgb24', str(small)], check=True)
        cases = [
            (['--art', missing], f'--art: {missing} does not exist.'),
            (['--picture', bad_picture], str(bad_picture)),
            (['--song', bad_song], str(bad_song)),
            (['--message', out], 'this is also the input'),
            # An option handed on to the tool: this art is not UTF-8.
            (['--art', cp437_art, '--utf8'], str(cp437_art)),
            # --strict refuses a picture that would need scaling.
            (['--picture', small, '--strict'], str(small)),
            (['--song', short, '--preview', self.dir / 'no folder' / 'show.mp4'],
             str(self.dir / 'no folder' / 'show.mp4')),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                out.write_bytes(b'old')
                before = sorted(os.listdir(self.dir))
                run = mkloader(*args, '-o', out)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(says, run.stderr)
                self.assertIn('no loader was made', run.stderr)
                self.assertEqual(out.read_bytes(), b'old')
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        for args, says in ((['--frobnicate'], 'there is no option --frobnicate'),
                           (['--fit', 'fill'], '--fit takes contain, cover or stretch, not "fill".'),
                           (['--rows', '0'], '--rows takes the art\'s row to put at the top of the screen')):
            with self.subTest(args=args):
                run = mkloader(*args, '-o', out)
                self.assertEqual(run.returncode, 2)
                self.assertIn(f'mkloader: {says}', run.stderr)

    def test_summary_lines(self):
        # Every case under awkward names; each line's counts in the singular
        # or plural as they fall, the warnings above counted, no file of the
        # build named, and one figure for the colours on screen.
        flat = self.dir / "-flat $1 'red'.png"
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=red:size=640x480',
                        '-frames:v', '1', '-pix_fmt', 'rgb24', str(flat)], check=True)
        photo = self.dir / '-photo & (1).png'
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'mandelbrot=size=800x450',
                        '-frames:v', '1', '-pix_fmt', 'rgb24', str(photo)], check=True)
        blink = self.dir / 'blink "x" $HOME.ans'
        blink.write_bytes(b'\x1b[5;31mblink\x1b[0m\r\n')
        solo = self.dir / '-solo (1).mid'
        solo.write_bytes(midi(2, voices=1))
        drums = self.dir / "drums 'only' $1.mid"
        drums.write_bytes(midi(2, drums=True, voices=0))
        ours = None
        cases = [
            # args, lines the summary has, warnings, whether it is our own loader
            ([], ['picture: our own title, 640 x 480, ', 'art: our own, ', 'message: our own, ',
                  'song: our own song (mountain_king.score), '], 0, True),
            # A picture option alone converts our title again, named as ours.
            (['--dither', 'off'], ['picture: our own title, 640 x 480, --dither off, '], 0, False),
            (['--picture', flat, '--song', solo], ['1 colour on screen', 'at most 1 voice, no drums'], 1, False),
            (['--picture', flat, '--art', blink, '--song', drums],
             ['1 colour on screen', 'with mkscreen\'s warnings above', 'no melodic voices, drums'], 2, False),
            (['--picture', photo], ['picture: ' + str(photo) + ', 800 x 450, '], 0, False),
        ]
        for args, says, warnings, is_ours in cases:
            with self.subTest(args=args):
                out = self.dir / '-out $1.exe'
                run = mkloader(*args, '-o', out)
                self.assertEqual(run.returncode, 0, run.stderr)
                for line in says:
                    self.assertIn(line, run.stdout)
                ours = ours or out.read_bytes()
                self.assertEqual(out.read_bytes() == ours, is_ours)
                for place in (str(BUILD), str(SOURCE)):
                    self.assertNotIn(place, run.stdout + run.stderr)
                for wrong in ('1 colours', '1 voices', 'at most 0', ' 1 warnings'):
                    self.assertNotIn(wrong, run.stdout)
                self.assertEqual(run.stderr.count(': warning: '), warnings, run.stderr)
                exe_line = run.stdout.splitlines()[4]
                self.assertTrue(exe_line.startswith(f'{out}: '), run.stdout)
                if warnings:
                    self.assertTrue(exe_line.endswith(f', {warnings} warning{"s" if warnings > 1 else ""} above'),
                                    exe_line)
                else:
                    self.assertNotIn('warning', exe_line)
                # What mkpicture quantized to is what the screen shows.
                on_screen = re.search(r', (\d+) colours? on screen', run.stdout).group(1)
                quantized = re.search(r'quantized to (\d+) ', run.stderr)
                if quantized:
                    self.assertEqual(quantized.group(1), on_screen)
                if is_ours:
                    self.assertNotIn('mkpicture', run.stderr)

    def test_still_preview(self):
        out, shot = self.dir / '-loader $1.exe', self.dir / "-shot 'a' $1 (x).PNG"
        end = self.dir / "-shot 'a' $1 (x)-end.PNG"
        run = mkloader('-o', out, '--preview', shot)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[5], f'{shot}: the picture as the wipe leaves it, {shot.stat().st_size:,} bytes')
        self.assertEqual(lines[6], f'{end}: the end screen as the loader leaves it, {end.stat().st_size:,} bytes')
        self.assertEqual(png_size(shot), (640, 480))
        self.assertEqual(png_size(end), (640, 400))

    def test_outputs_that_are_not_files(self):
        folder = self.dir / "-dev $1 'x'"
        folder.mkdir()
        out = self.dir / 'old (far).bin'
        self.assertEqual(mkloader('-o', out).returncode, 0)
        exe_size = out.stat().st_size
        fifo = folder / '-fifo (1)'
        os.mkfifo(fifo)
        (folder / 'link to fifo').symlink_to(fifo.name)
        target = folder / 'real $1.exe'
        target.write_bytes(b'old')
        (folder / '-link "x".exe').symlink_to(target.name)
        (folder / 'a folder').mkdir()
        nodes = {}
        if os.geteuid() == 0:
            for name, kind, major, minor in (('-null $1', stat.S_IFCHR, 1, 3), ('mem (1)', stat.S_IFCHR, 1, 1),
                                             ("disk 'x'", stat.S_IFBLK, 7, 0)):
                os.mknod(folder / name, kind | 0o600, os.makedev(major, minor))
                nodes[name] = kind
            (folder / 'link to null').symlink_to('-null $1')
        # name, a reader on it, what is said (empty: written), what it is after
        cases = [
            ('-fifo (1)', True, '', stat.S_ISFIFO),
            ('link to fifo', True, '', stat.S_ISLNK),
            ('-fifo (1)', False, 'is a FIFO that no program is reading', stat.S_ISFIFO),
            ('-link "x".exe', False, '', stat.S_ISLNK),
            ('a folder', False, 'is a folder, not a file', stat.S_ISDIR),
        ]
        if nodes:
            cases += [
                ('-null $1', False, '', stat.S_ISCHR),
                ('link to null', False, '', stat.S_ISLNK),
                ('mem (1)', False, 'is a device, not a terminal or /dev/null', stat.S_ISCHR),
                ("disk 'x'", False, 'is a disk (a block device)', stat.S_ISBLK),
            ]
        for name, reader, says, kind in cases:
            with self.subTest(name=name, reader=reader):
                out.write_bytes(b'old')
                path = folder / name
                read = []
                thread = threading.Thread(target=lambda: read.append(fifo.read_bytes()))
                if reader:
                    thread.start()
                run = mkloader('-o', path, '--far-image', out)
                if reader:
                    thread.join(30)
                self.assertTrue(kind(os.lstat(path).st_mode), name)
                if says:
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertIn(f'{path}: {says}', run.stderr)
                    self.assertEqual(out.read_bytes(), b'old')
                    self.assertEqual(run.stdout, '')
                else:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn(f'{path}: {exe_size:,} bytes', run.stdout)
                    self.assertNotEqual(out.read_bytes(), b'old')
                if reader:
                    self.assertEqual(len(read[0]), exe_size)
        self.assertEqual(len(target.read_bytes()), exe_size)
        self.assertEqual(sorted(p.name for p in folder.iterdir() if p.name.startswith('.')), [])
        # A stream that fails leaves every file as it was.
        out.write_bytes(b'old')
        run = mkloader('-o', '/dev/full', '--far-image', out)
        self.assertEqual(run.returncode, 1)
        self.assertIn('/dev/full: cannot write the file (No space left on device).', run.stderr)
        self.assertEqual(out.read_bytes(), b'old')

    def test_outputs_may_not_be_its_own_files(self):
        prefix = installed()
        share = prefix / 'share/copper-wren'
        before = {p: p.read_bytes() for p in share.rglob('*') if p.is_file()}
        link = self.dir / '-link $1'
        link.symlink_to(share / 'title_bands.bin')
        for args in (['-o', share / 'loader.elf'], ['-o', link], ['-o', self.dir / 'x.exe', '--far-image',
                                                                 share / 'web' / 'new $1.bin'],
                     ['-o', prefix / 'bin/loader-sim'], ['--web', share]):
            with self.subTest(args=args):
                run = mkloader(*args, exe=prefix / 'bin/mkloader')
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn('no loader was made', run.stderr)
                self.assertRegex(run.stderr, 'which every run reads|holds')
        self.assertEqual({p: p.read_bytes() for p in share.rglob('*') if p.is_file()}, before)
        self.assertTrue(link.is_symlink())

    def test_interrupted_preview_leaves_nothing(self):
        out = self.dir / "-old $1 'x'.EXE"
        scratch = self.dir / 'tmp $1'
        scratch.mkdir()
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                out.write_bytes(b'old')
                # A shell's background job would have SIGINT ignored.
                run = subprocess.Popen([str(MKLOADER), '-o', str(out), '--preview', str(self.dir / '-show $1.mp4')],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=dict(os.environ, TMPDIR=str(scratch)),
                                       preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                deadline = time.monotonic() + 30
                while not (list(scratch.iterdir()) and children(run.pid)) and time.monotonic() < deadline:
                    time.sleep(0.01)
                child = children(run.pid)
                self.assertTrue(child, 'loader-sim never started')
                run.send_signal(sig)
                run.communicate(timeout=30)
                self.assertEqual(run.returncode, -sig)
                self.assertEqual(list(scratch.iterdir()), [])
                self.assertFalse(any(running(c) for c in child))
                self.assertEqual(out.read_bytes(), b'old')
                self.assertEqual(sorted(os.listdir(self.dir)), sorted([out.name, scratch.name]))


if __name__ == '__main__':
    unittest.main()
