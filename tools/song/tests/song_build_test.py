#!/usr/bin/env python3
"""song_build_test.py - songs through the build's own rules (song.cmake):
our default song, a user's MIDI file with and without instruments (and as
.kar), a user's CMF file byte for byte, and the songs the build must refuse.

Run by CTest with MKSONG, SONGBANK and LOADER_SOURCE_DIR in the environment.
"""

import os
import pathlib
import struct
import subprocess
import tempfile
import unittest

MKSONG = os.environ['MKSONG']
SONGBANK = os.environ['SONGBANK']
SOURCE = pathlib.Path(os.environ['LOADER_SOURCE_DIR'])
PROJECT = SOURCE / 'tools/song/tests/build_test'
USER_MIDI = SOURCE / 'tools/song/fixtures/testdata/user_song.mid'
INSTRUMENTS = SOURCE / 'assets/song/instruments.txt'


def ten_note_chord_with_drums():
    """A MIDI file of one track: a drum and ten notes struck at once, held a
    beat, then two bars of quiet."""
    events = b'\x00\x99\x24\x64'
    events += b''.join(b'\x00\x90' + bytes([48 + 3 * i, 100]) for i in range(10))
    events += b'\x60\x80\x30\x40' + b''.join(b'\x00\x80' + bytes([48 + 3 * i, 64]) for i in range(1, 10))
    events += b'\x00\x89\x24\x40\x83\x60\xff\x2f\x00'
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) + b'MTrk' + struct.pack('>I', len(events)) + events


class SongBuild(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def build(self, **options):
        """Configures and builds; returns (ok, output, the song made or None)."""
        build = pathlib.Path(tempfile.mkdtemp(prefix='build', dir=self.dir))
        self.last_build = build
        args = ['cmake', '-S', str(PROJECT), '-B', str(build), f'-DMKSONG={MKSONG}', f'-DSONGBANK={SONGBANK}', f'-DLOADER_SOURCE_DIR={SOURCE}']
        args += [f'-D{k}={v}' for k, v in options.items()]
        run = subprocess.run(args, capture_output=True, text=True)
        if run.returncode != 0:
            return False, run.stdout + run.stderr, None
        run = subprocess.run(['cmake', '--build', str(build)], capture_output=True, text=True)
        song = pathlib.Path((build / 'song_path.txt').read_text())
        return run.returncode == 0, run.stdout + run.stderr, song.read_bytes() if song.exists() else None

    def mksong(self, *args):
        out = self.dir / 'direct.cmf'
        subprocess.run([MKSONG, *map(str, args[:-1]), '--', str(args[-1]), str(out)], check=True,
                       capture_output=True)
        return out.read_bytes()

    def test_default_song(self):
        ok, output, song = self.build()
        self.assertTrue(ok, output)
        self.assertEqual(song[:6], b'CTMF\x01\x01')
        self.assertEqual(song[0x06:0x0A], b'\x28\x00\x98\x00', 'instruments at 28h, the music block at 98h')

    def test_user_midi(self):
        ok, output, song = self.build(LOADER_SONG=USER_MIDI)
        self.assertTrue(ok, output)
        self.assertEqual(song, self.mksong(USER_MIDI))

    def test_user_midi_with_instruments(self):
        ok, output, song = self.build(LOADER_SONG=USER_MIDI, LOADER_SONG_INSTRUMENTS=INSTRUMENTS)
        self.assertTrue(ok, output)
        self.assertEqual(song, self.mksong('--instruments', INSTRUMENTS, USER_MIDI))
        self.assertNotEqual(song, self.mksong(USER_MIDI), 'the instruments changed the song')

    def test_karaoke_file_is_midi(self):
        kar = self.dir / 'Sing along.KAR'
        kar.write_bytes(USER_MIDI.read_bytes())
        ok, output, song = self.build(LOADER_SONG=kar)
        self.assertTrue(ok, output)
        self.assertEqual(song, self.mksong(USER_MIDI))

    def test_user_cmf_byte_for_byte(self):
        cmf = self.dir / 'Tune.CMF'
        cmf.write_bytes(self.mksong(USER_MIDI))
        ok, output, song = self.build(LOADER_SONG=cmf)
        self.assertTrue(ok, output)
        self.assertEqual(song, cmf.read_bytes())

    def test_options_reach_mksong_for_any_file_name(self):
        song_file = self.dir / '-a song & "its" (copy) $1.mid'
        song_file.write_bytes(ten_note_chord_with_drums())
        cases = [
            ({}, []),
            ({'LOADER_SONG_DRUMS': 'drop'}, ['--drums', 'drop']),
            ({'LOADER_SONG_MAX_SECONDS': '2.5'}, ['--max-seconds', '2.5']),
            ({'LOADER_SONG_DRUMS': 'drop', 'LOADER_SONG_MAX_SECONDS': '2', 'LOADER_SONG_INSTRUMENTS': INSTRUMENTS},
             ['--drums', 'drop', '--max-seconds', '2', '--instruments', INSTRUMENTS]),
        ]
        made = set()
        for options, args in cases:
            with self.subTest(args):
                ok, output, song = self.build(LOADER_SONG=song_file, **options)
                self.assertTrue(ok, output)
                self.assertEqual(song, self.mksong(*args, song_file))
                made.add(song)
        self.assertEqual(len(made), len(cases), 'each option changed the song')

    def test_strict_refuses_what_is_otherwise_fitted(self):
        song_file = self.dir / 'chord.mid'
        song_file.write_bytes(ten_note_chord_with_drums())
        ok, output, song = self.build(LOADER_SONG=song_file)
        self.assertTrue(ok, output)
        self.assertIn('to fit 6 voices 0 notes shortened and 4 dropped', ' '.join(output.split()))
        ok, output, song = self.build(LOADER_SONG=song_file, LOADER_SONG_STRICT='ON')
        self.assertFalse(ok)
        self.assertIn(f'mksong: {song_file}: 7 notes sound at once at 0:00.00 (bar 1, beat 1)', ' '.join(output.split()))
        self.assertIsNone(song)

    def test_refusals(self):
        wav = self.dir / 'tune.wav'
        wav.write_bytes(b'RIFF')
        truncated = self.dir / 'cut.mid'
        truncated.write_bytes(USER_MIDI.read_bytes()[:200])
        cmf = self.dir / 'tune.cmf'
        cmf.write_bytes(self.mksong(USER_MIDI))
        cases = [
            ({'LOADER_SONG': wav}, f'LOADER_SONG: {wav} must be a MIDI file (.mid, .midi, .kar) or a CMF file (.cmf)'),
            ({'LOADER_SONG': self.dir / 'none.mid'}, f'LOADER_SONG: {self.dir}/none.mid does not exist'),
            ({'LOADER_SONG': cmf, 'LOADER_SONG_INSTRUMENTS': INSTRUMENTS},
             f'LOADER_SONG_INSTRUMENTS: {INSTRUMENTS} is given, but LOADER_SONG, {cmf}, is a CMF file, which carries its own instruments'),
            ({'LOADER_SONG': truncated}, f'mksong: {truncated}: is truncated: track 3 should hold'),
            ({'LOADER_SONG': USER_MIDI, 'LOADER_SONG_DRUMS': 'some'}, 'LOADER_SONG_DRUMS: "some" is neither rhythm nor drop.'),
            ({'LOADER_SONG': USER_MIDI, 'LOADER_SONG_MAX_SECONDS': '1:30'},
             'LOADER_SONG_MAX_SECONDS: "1:30" is not a number of seconds.'),
            ({'LOADER_SONG': USER_MIDI, 'LOADER_SONG_MAX_SECONDS': '0'}, 'mksong: --max-seconds takes a number of seconds above 0'),
            ({'LOADER_SONG': cmf, 'LOADER_SONG_MAX_SECONDS': '30'}, 'is a CMF file, which is kept byte for byte'),
        ]
        for options, says in cases:
            with self.subTest(says):
                ok, output, song = self.build(**options)
                self.assertFalse(ok)
                self.assertIn(says, ' '.join(output.split()))
                self.assertIsNone(song, 'no song is left behind')
                self.assertEqual([p.name for p in self.last_build.glob('*.tmp')], [])


if __name__ == '__main__':
    unittest.main()
