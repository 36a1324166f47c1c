#!/usr/bin/env python3
"""test_score_to_midi.py - the score notation, the MIDI file it writes, the
mistakes it refuses with the line they are on, and the instrument file read
through mksong's own reader (songbank: $SONGBANK, which CTest sets)."""

import os
import struct
import tempfile
import unittest

import score_to_midi as s2m

PROGRAMS = {'lead': 3, 'pad': 5}
HEAD = """tempo 120
meter 4/4
voice lead channel 2 instrument lead velocity 100
voice pad channel 5 instrument pad velocity 60 gate 0.5
"""


def score(text):
    with tempfile.NamedTemporaryFile('w', suffix='.score', delete=False) as f:
        f.write(HEAD + text)
    try:
        return s2m.read_score(f.name, PROGRAMS), f.name
    finally:
        os.unlink(f.name)


def played(text):
    (tempo, meter, voices, order), _ = score(text)
    return s2m.play(tempo, meter, voices, order)


Q = s2m.PPQ


class Notation(unittest.TestCase):
    def test_lengths_chords_ties_accents_and_repeats(self):
        end, tempos, notes = played("""
part A
  lead | c4/8 d4 e4/16 f4 g4/8. r/16 a4/8t b4 c5 d5/8 |   # lengths carry on; dots; triplets
  lead | f#4/2~ f#4/8 bb3/8> <c4 e4 g4>/4 |           # a tie, an accent, a chord
  lead | % |
play A A
""")
        bar = 4 * Q
        self.assertEqual(end, 6 * bar)
        first = [(start, length, keys, vel) for start, length, keys, vel, *_ in notes['lead'][:9]]
        self.assertEqual(first, [
            (0, Q // 2, (60,), 100), (Q // 2, Q // 2, (62,), 100), (Q, Q // 4, (64,), 100),
            (Q * 5 // 4, Q // 4, (65,), 100), (Q * 3 // 2, Q * 3 // 4, (67,), 100),
            (Q * 5 // 2, Q // 3, (69,), 100), (Q * 17 // 6, Q // 3, (71,), 100), (Q * 19 // 6, Q // 3, (72,), 100),
            (Q * 7 // 2, Q // 2, (74,), 100)])
        second_bar = [(start - bar, length, keys, vel) for start, length, keys, vel, *_ in notes['lead'][9:12]]
        self.assertEqual(second_bar, [(0, Q * 5 // 2, (66,), 100), (Q * 5 // 2, Q // 2, (58,), 124),
                                      (3 * Q, Q, (60, 64, 67), 100)])
        self.assertEqual(notes['lead'][12][0], 2 * bar, '% plays the bar before it again')
        self.assertEqual(len(notes['lead']), 2 * 15, 'the part is played twice')
        self.assertEqual(notes['pad'], [])
        self.assertEqual(tempos, [(0, 500000)])

    def test_tempo_line_and_line_velocity(self):
        end, tempos, notes = played("""
part A
  tempo | 120/2 60/4 90/4 |
  pad v90 | c4/1 |
play A
""")
        self.assertEqual(tempos, [(0, 500000), (0, 500000), (2 * Q, 1000000), (3 * Q, 666667)])
        self.assertEqual(notes['pad'][0][3], 90)

    def test_midi_file_gates_notes_and_ends_every_track_together(self):
        (tempo, meter, voices, order), _ = score("""
part A
  lead | c4/2 d4 |
  pad  | <c3 g3>/2 c3_ |
play A
""")
        end, tempos, notes = s2m.play(tempo, meter, voices, order)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'out.mid')
            s2m.write_midi(path, end, tempos, meter, voices, notes)
            with open(path, 'rb') as f:
                data = f.read()
        fmt, tracks, ppq = struct.unpack('>HHH', data[8:14])
        self.assertEqual((fmt, tracks, ppq), (1, 3, Q))
        chunks = []
        pos = 14
        while pos < len(data):
            length = struct.unpack('>I', data[pos + 4:pos + 8])[0]
            chunks.append(data[pos + 8:pos + 8 + length])
            pos += 8 + length
        # The pad (gate 0.5): program 5 on channel 5; the chord sounds for
        # half its length, with running status; the held c3 (_) nearly all
        # of its length, a 128th short; the end of track at the bar's end.
        self.assertEqual(chunks[2], bytes([0x00, 0xC4, 5, 0x00, 0x94, 48, 60, 0x00, 55, 60,
                                           0x83, 0x60, 48, 0, 0x00, 55, 0,
                                           0x83, 0x60, 48, 60, 0x87, 0x31, 48, 0,
                                           0x0F, 0xFF, 0x2F, 0x00]))
        for chunk in chunks:
            self.assertEqual(chunk[-3:], b'\xff\x2f\x00')


class Mistakes(unittest.TestCase):
    def test_each_mistake_is_told_with_its_line(self):
        cases = [
            ("part A\n  lead | c4/4 d4 e4 |\nplay A\n", ":6: bar 1 of part A for lead is 3 quarter notes long; a 4/4 bar is 4"),
            ("part A\n  bass | c4/1 |\nplay A\n", ":6: there is no voice called \"bass\""),
            ("part A\n  lead | c4/2~ d4 |\nplay A\n", ":6: d4 follows a tie (~) but is not the same note"),
            ("part A\n  lead | h4/1 |\nplay A\n", ":6: \"h4\" is not a note"),
            ("part A\n  lead | c4/1 | c4 |\n  pad | c4/1 |\nplay A\n", "part A: its voices have different numbers of bars"),
            ("part A\n  lead | c4/1 |\nplay B\n", ":7: there is no part called B"),
            ("part A\n  lead | % |\nplay A\n", ":6: % repeats the bar before it, and there is none"),
            ("voice x channel 17 instrument lead\n", ":5: channel goes from 1 to 16"),
            ("voice x channel 1 instrument organ\n", ":5: the instrument file has no patch called organ"),
            ("part A\n  lead | c4/1 |\n", "the score plays no parts"),
        ]
        for text, says in cases:
            with self.subTest(says):
                try:
                    (tempo, meter, voices, order), _ = score(text)
                    s2m.play(tempo, meter, voices, order)
                except s2m.ScoreError as e:
                    self.assertIn(says, str(e))
                else:
                    self.fail('accepted')


LIST = """# lead on two lines: the lowest program is the one
0   bass  21 21 12 03 F6 F2 56 27 00 00 08
3-4 lead  61 61 1A 00 F2 E2 24 15 00 00 0A
2   lead  61 61 1A 00 F2 E2 24 15 00 00 0A
"""
AWKWARD = ['my instruments.txt', 'it\'s "q" & (x) $y.txt', '-lead.txt']


class InstrumentFile(unittest.TestCase):
    def setUp(self):
        self.songbank = os.environ.get('SONGBANK')
        self.assertTrue(self.songbank, 'SONGBANK must name the built songbank tool')
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def file(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        return path

    def test_programs_by_name_from_mksongs_reader_whatever_the_files_name(self):
        for name in AWKWARD:
            with self.subTest(name):
                self.assertEqual(s2m.read_programs(self.file(name, LIST), self.songbank), {'bass': 0, 'lead': 2})

    def test_what_mksong_refuses_the_score_refuses_with_its_words(self):
        cases = [
            ("0 lead 61 61 1A 00\n", 'bad.txt: line 1: the patch "lead" has 4 register bytes; it takes 11'),
            ("x7 lead 61 61 1A 00 F2 E2 24 15 00 00 0A\n",
             'bad.txt: line 1: "x7" is not a MIDI program number (0 to 127) or a range of them such as 32-39'),
            ("IBK\x1a", 'bad.txt: is truncated: an IBK bank holds 128 instruments'),
        ]
        for text, says in cases:
            with self.subTest(says):
                with self.assertRaises(s2m.ScoreError) as caught:
                    s2m.read_programs(self.file('bad.txt', text), self.songbank)
                self.assertIn(says, str(caught.exception))
                self.assertFalse(str(caught.exception).endswith('.'), 'main adds the full stop')
        with self.assertRaises(s2m.ScoreError) as caught:
            s2m.read_programs(self.file('ok.txt', LIST), os.path.join(self.tmp.name, 'no-songbank'))
        self.assertIn('cannot be run', str(caught.exception))

    def test_the_command_takes_awkward_names_after_its_options(self):
        for name in AWKWARD:
            with self.subTest(name):
                score = self.file('-' + name + '.score', HEAD.replace('instrument pad', 'instrument bass') + "part A\n  lead | c4/1 |\nplay A\n")
                out = os.path.join(self.tmp.name, '-' + name + '.mid')
                status = s2m.main(['score_to_midi.py', '--songbank', self.songbank, '--', score,
                                   self.file(name, LIST), out])
                self.assertEqual(status, 0)
                with open(out, 'rb') as f:
                    self.assertEqual(f.read(4), b'MThd')


if __name__ == '__main__':
    unittest.main()
