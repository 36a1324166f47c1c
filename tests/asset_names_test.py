#!/usr/bin/env python3
"""asset_names_test.py - the build's asset step with the user's files under
names that hold what shells, make, Ninja and CMake read (brackets, "$<...>"):
each file is used as it is, or the configure stops naming the option and the
file, and nothing in a name runs.  Also: an empty option means our own file, and our own song made
with a song option keeps its own patches.

Configures and builds tests/asset_build (the LOADER_* options and the
mkloader step alone) with the mkloader of a full build, and reads what was
embedded from the far part it writes.  Run by CTest with MKLOADER,
LOADER_ASSET_DIR (the full build's generated files) and LOADER_SOURCE_DIR in
the environment.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ['LOADER_SOURCE_DIR'])
GENERATED = pathlib.Path(os.environ['LOADER_ASSET_DIR'])
PROJECT = SOURCE / 'tests/asset_build'
TOOLS = [f'-DMKLOADER={os.environ["MKLOADER"]}']
sys.path.insert(0, str(SOURCE / 'scripts'))
from far_image import asset  # noqa: E402

OPTIONS = ('LOADER_PICTURE', 'LOADER_END_SCREEN', 'LOADER_MESSAGE', 'LOADER_SONG', 'LOADER_SONG_INSTRUMENTS')

# What a shell, make or Ninja would read in a name; and commands planted in
# names, each of which leaves a file PWNED... behind if anything runs it.
AWKWARD = ' \' " & ( ) $ $HOME ` * ? # % : ! ~ [x] {y} < > | é'
PLANTED = '&id>PWNED1& $(id>PWNED2) `id>PWNED3` $(shell id>PWNED4) ${shell id>PWNED5} $(CURDIR) |id>PWNED6|'


def run(args, cwd=None):
    """Runs a command; returns (ok, its output with white space collapsed)."""
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    return done.returncode == 0, ' '.join((done.stdout + done.stderr).split())


class AssetNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.tmp.name)
        # Every option empty: our own picture, art, message and song.
        cls.default = cls.root / 'default'
        ok, output = cls.build(cls.default, {option: '' for option in OPTIONS})
        assert ok, output
        cls.default_image = (cls.default / 'generated/far_image.bin').read_bytes()
        assert asset(cls.default_image, 'song') == (GENERATED / 'default_song.cmf').read_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def configure(cls, build, options, generator='Unix Makefiles', cwd=None):
        args = ['cmake', '-S', str(PROJECT), '-B', str(build), '-G', generator,
                f'-DLOADER_SOURCE_DIR={SOURCE}', *TOOLS]
        args += [f'-D{option}={value}' for option, value in options.items()]
        return run(args, cwd)

    @classmethod
    def build(cls, build, options, generator='Unix Makefiles', cwd=None):
        ok, output = cls.configure(build, options, generator, cwd)
        if not ok:
            return False, output
        ok, built = run(['cmake', '--build', str(build)])
        return ok, output + ' ' + built

    def inputs(self, name):
        """A directory for a case's inputs, itself with an awkward name."""
        path = self.root / f'{name} inputs & (1) $HOME'
        path.mkdir()
        return path

    def no_stray_files(self, inputs, names):
        places = [self.root, SOURCE / 'assets', PROJECT, pathlib.Path.cwd()]
        made = [p for place in places for p in place.rglob('PWNED*')]
        self.assertEqual(made, [], 'a planted command ran')
        self.assertEqual(sorted(p.name for p in inputs.iterdir()), sorted(names), 'no file appeared beside the inputs')

    def assertSays(self, text, output):
        """`text` in `output`, white space collapsed as in `output`."""
        self.assertIn(' '.join(text.split()), output)

    def test_awkward_names_reach_the_tools_as_they_are(self):
        # Our own files under awkward names make the same far image as the
        # empty options; the message starts with "-" and is named relative
        # to the directory cmake runs in, the art likewise but with a type.
        files = {
            'LOADER_PICTURE': (f'picture {AWKWARD} {PLANTED}.png', GENERATED / 'title.png'),
            'LOADER_END_SCREEN:FILEPATH': (f'-art {AWKWARD} {PLANTED}.ans', SOURCE / 'assets/endscreen.ans'),
            # Only a planted command, as a shell would run it.
            'LOADER_MESSAGE': ('-message a&id>PWNED7&b.txt', SOURCE / 'assets/no_svga_message.txt'),
            'LOADER_SONG': (f'song {AWKWARD} {PLANTED}.mid', GENERATED / 'default_song.mid'),
            'LOADER_SONG_INSTRUMENTS': (f'patches {AWKWARD} {PLANTED}.txt', SOURCE / 'assets/song/instruments.txt'),
        }
        generators = ['Unix Makefiles'] + (['Ninja'] if shutil.which('ninja') else [])
        for generator in generators:
            with self.subTest(generator):
                inputs = self.inputs(generator)
                options = {}
                for option, (name, original) in files.items():
                    shutil.copyfile(original, inputs / name)
                    relative = name.startswith('-')
                    options[option] = name if relative else str(inputs / name)
                build = self.root / f'build {generator}'
                ok, output = self.build(build, options, generator, cwd=inputs)
                self.no_stray_files(inputs, [name for name, _ in files.values()])
                self.assertNotIn('uid=', output)
                self.assertTrue(ok, output)
                self.assertEqual((build / 'generated/far_image.bin').read_bytes(), self.default_image)
                # The summary names each file as it is.
                self.assertSays(f'art: {inputs / files["LOADER_END_SCREEN:FILEPATH"][0]}, rows 1-23', output)

                # Nothing to do again; a changed file is made again.
                ok, output = run(['cmake', '--build', str(build)])
                self.assertTrue(ok, output)
                self.assertNotIn('Making the loader', output)
                art = inputs / files['LOADER_END_SCREEN:FILEPATH'][0]
                later = art.stat().st_mtime + 10
                os.utime(art, (later, later))
                ok, output = run(['cmake', '--build', str(build)])
                self.assertTrue(ok, output)
                self.assertIn('Making the loader', output)

    def test_brackets_and_generator_expressions_are_names(self):
        # CMake keeps a list item whole up to its closing bracket and reads
        # "$<...>" where it evaluates generator expressions; each of these
        # is a name all the same.  Two sets, as a build has one song.
        sets = [
            {'LOADER_SONG': 'a[b.mid', 'LOADER_PICTURE': 'x]y.png', 'LOADER_END_SCREEN': 'a]rt[.ans',
             'LOADER_MESSAGE': 'm[e$<1:s>.txt', 'LOADER_SONG_INSTRUMENTS': 'i]n[s.txt'},
            {'LOADER_SONG': '$<0:x>y.mid', 'LOADER_PICTURE': '$<SEMICOLON>[.png',
             'LOADER_SONG_INSTRUMENTS': '$<COMMA>]p.txt'},
        ]
        originals = {'LOADER_SONG': GENERATED / 'default_song.mid', 'LOADER_PICTURE': GENERATED / 'title.png',
                     'LOADER_END_SCREEN': SOURCE / 'assets/endscreen.ans',
                     'LOADER_MESSAGE': SOURCE / 'assets/no_svga_message.txt',
                     'LOADER_SONG_INSTRUMENTS': SOURCE / 'assets/song/instruments.txt'}
        for number, names in enumerate(sets):
            with self.subTest(names['LOADER_SONG']):
                inputs = self.inputs(f'set {number}')
                for option, name in names.items():
                    shutil.copyfile(originals[option], inputs / name)
                build = self.root / f'brackets {number}'
                ok, output = self.build(build, {option: inputs / name for option, name in names.items()})
                self.assertTrue(ok, output)
                self.assertEqual((build / 'generated/far_image.bin').read_bytes(), self.default_image)
                self.assertSays(f'song: {inputs / names["LOADER_SONG"]}, 1:15.88 a pass', output)
                self.assertSays(f'picture: {inputs / names["LOADER_PICTURE"]}, 640 x 480', output)
                self.no_stray_files(inputs, names.values())

    def test_our_own_song_made_with_an_option_keeps_its_patches(self):
        # Strict, it is our song as ever: the same far image as with every
        # option empty.
        build = self.root / 'own song strict'
        ok, output = self.build(build, {'LOADER_SONG_STRICT': 'ON'})
        self.assertTrue(ok, output)
        self.assertEqual((build / 'generated/far_image.bin').read_bytes(), self.default_image)

    def test_refusals_name_the_option_and_the_file(self):
        inputs = self.inputs('refused')
        names = ['list;item.png', 'back\\slash.mid', 'line\nend.txt', 'cut short (1).mid']
        for name in names:
            (inputs / name).write_bytes(b'')
        missing = inputs / f'missing {AWKWARD} {PLANTED}.ans'
        # All at once: each is reported.
        refused = {
            'LOADER_PICTURE': (inputs / 'list;item.png', 'CMake reads ; as the end of a list item'),
            'LOADER_SONG': (inputs / 'back\\slash.mid', 'CMake reads each \\ in a file path as /'),
            'LOADER_SONG_INSTRUMENTS': (inputs / 'line\nend.txt', "CMake's cache keeps a value only up to its first "
                                                                   'line end'),
            'LOADER_END_SCREEN': (missing, 'does not exist; it must be the end screen: ANSI art'),
            'LOADER_MESSAGE': (inputs, 'is a directory; it must be what the loader prints without a Super VGA '
                                       'card: a text file ending in $'),
        }
        ok, output = self.configure(self.root / 'refused', {option: path for option, (path, _) in refused.items()})
        self.assertFalse(ok)
        for option, (path, says) in refused.items():
            with self.subTest(option):
                self.assertSays(f'{option}: {path}', output)
                self.assertSays(says, output)

        # A file the tool refuses stops the build: the tool names the file,
        # the build the option.
        song = inputs / 'cut short (1).mid'
        song.write_bytes((GENERATED / 'default_song.mid').read_bytes()[:100])
        build = self.root / 'refused at build'
        ok, output = self.build(build, {'LOADER_SONG': song})
        self.assertFalse(ok)
        self.assertSays(f'mksong: {song}: is truncated', output)
        self.assertSays(f'The build stopped at the file of LOADER_SONG ({song}).', output)
        self.assertFalse((build / 'LOADER.EXE').exists())
        self.assertFalse((build / 'generated/far_image.bin').exists())
        self.no_stray_files(inputs, names)


if __name__ == '__main__':
    unittest.main()
