#!/usr/bin/env python3
"""web_folder_test.py - mkloader --web's folder, without a browser: what it
holds, beside -o and alone, from the build tree and installed; an old page
replaced whole; and the folders it refuses, each leaving everything as it
was.  Every name is awkward (spaces, quotes, "$", "&", a leading "-").

Run by CTest with MKLOADER, WEB_PAGE_DIR (the build's page files) and
BUILD_DIR in the environment.
"""

import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

MKLOADER = pathlib.Path(os.environ['MKLOADER'])
PAGE = pathlib.Path(os.environ['WEB_PAGE_DIR'])
BUILD = pathlib.Path(os.environ['BUILD_DIR'])


def mkloader(*args, exe=MKLOADER, cwd=None):
    return subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, cwd=cwd)


def listing(folder):
    """Every file under `folder`, by its path in it, with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob('*')) if p.is_file()}


def tree(folder):
    """Every name under `folder`, hidden ones too."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob('*'))


class WebFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def assertPage(self, folder, exe):
        """The page's files as the build laid them out, and the loader."""
        want = listing(PAGE)
        want['LOADER.EXE'] = exe
        got = listing(folder)
        self.assertEqual(sorted(got), sorted(want))
        for name in want:
            self.assertEqual(got[name], want[name], name)

    def test_beside_an_exe_and_alone_and_replacing_an_old_page(self):
        folder = self.dir / "-my page $1 & 'co' (1)"
        out = self.dir / '-mine "x".EXE'
        run = mkloader('-o', out, '--web', folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        exe = out.read_bytes()
        self.assertPage(folder, exe)
        self.assertIn(f'{folder}: a web page playing the loader, ', run.stdout)
        index = (folder / 'index.html').read_text()
        self.assertIn('GPL-2.0', index)
        self.assertIn('https://github.com/', index)

        # Again into the same folder, with a song of our own cut short, and
        # no -o: the old page goes whole, a file added to it with it, and
        # nothing is left beside it.
        (folder / 'added by hand.txt').write_text('old')
        run = mkloader('--max-seconds', '10', '--web', str(folder) + '/')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(f'{folder}/LOADER.EXE: ', run.stdout)
        second = (folder / 'LOADER.EXE').read_bytes()
        self.assertNotEqual(second, exe)
        self.assertPage(folder, second)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([folder.name, out.name]))

    def test_installed_it_makes_the_same_page_from_anywhere(self):
        prefix = self.dir / 'prefix $x & (1)'
        run = subprocess.run(['cmake', '--install', str(BUILD), '--prefix', str(prefix)],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        installed = prefix / 'bin/mkloader'
        elsewhere = self.dir / 'elsewhere'
        elsewhere.mkdir()
        run = mkloader('--web', '-page', exe=installed, cwd=elsewhere)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The loader the build tree's mkloader makes, our own assets and all.
        self.assertEqual(mkloader('-o', self.dir / 'built.exe').returncode, 0)
        self.assertPage(elsewhere / '-page', (self.dir / 'built.exe').read_bytes())

        # Without the emulator's files it says what to install.
        shutil.rmtree(prefix / 'share/copper-wren/web/emulator')
        run = mkloader('--web', 'again', exe=installed, cwd=elsewhere)
        self.assertEqual(run.returncode, 1)
        self.assertIn('npm ci', run.stderr)
        self.assertIn('cmake --install', run.stderr)
        self.assertFalse((elsewhere / 'again').exists())

    def test_refusals_name_the_folder_and_change_nothing(self):
        foreign = self.dir / "-photos & 'x'"
        foreign.mkdir()
        (foreign / 'holiday.jpg').write_bytes(b'not ours')
        page = self.dir / 'page $1'
        self.assertEqual(mkloader('--web', page).returncode, 0)
        (page / 'art (mine).ans').write_bytes(b'\x1b[1;33mart\r\n')
        a_file = self.dir / 'a file & (1)'
        a_file.write_bytes(b'x')
        link = self.dir / '-link $x'
        link.symlink_to(page)
        bad_picture = self.dir / "bad 'picture'.png"
        bad_picture.write_bytes(b'not a picture')
        cases = [
            (['--web', foreign], [str(foreign), 'not a page mkloader wrote']),
            (['--web', a_file], [str(a_file), 'is a file, not a folder']),
            (['--web', link], [str(link), 'symbolic link']),
            (['--web', self.dir / 'no such (folder)' / 'page'], ['no such (folder)', 'does not exist']),
            # Replacing the page would lose the run's own files.
            (['--art', page / 'art (mine).ans', '--web', page], [str(page / 'art (mine).ans'), 'replaces whole']),
            (['-o', page / 'x.exe', '--web', page], [str(page / 'x.exe'), 'replaces whole']),
            (['--web', PAGE], [str(PAGE), "the page's own files"]),
            # A failure in the work leaves no folder, and no temporary.
            (['--picture', bad_picture, '--web', self.dir / 'new page'], [str(bad_picture)]),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                before = {p: listing(p) for p in (foreign, page)}
                names = tree(self.dir)
                run = mkloader(*args)
                self.assertEqual(run.returncode, 1, run.stdout)
                for s in says:
                    self.assertIn(s, run.stderr)
                self.assertIn('nothing was written', run.stderr)
                self.assertEqual({p: listing(p) for p in (foreign, page)}, before)
                self.assertEqual(tree(self.dir), names)
        run = mkloader('--picture', bad_picture)
        self.assertEqual(run.returncode, 2)
        self.assertIn('-o OUT.EXE, or a page\'s folder with --web DIR', run.stderr)

    def test_interrupted_it_leaves_no_temporary(self):
        # -o through a FIFO that is open but never read holds mkloader with
        # the page's temporary complete beside its folder.
        fifo = self.dir / '-out $1 & (x).EXE'
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(signal=sig.name):
                    run = subprocess.Popen([str(MKLOADER), '-o', str(fifo), '--web', str(self.dir / "page 'x'")],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                    deadline = time.monotonic() + 30
                    while not list(self.dir.glob('.page*/LOADER.EXE')) and time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertTrue(list(self.dir.glob('.page*/LOADER.EXE')), 'the page was never written')
                    time.sleep(0.2)
                    run.send_signal(sig)
                    run.communicate(timeout=30)
                    self.assertEqual(run.returncode, -sig)
                    self.assertEqual(tree(self.dir), [fifo.name])
                    while os.read(reader, 65536):
                        pass
        finally:
            os.close(reader)


if __name__ == '__main__':
    unittest.main()
